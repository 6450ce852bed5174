#include "store/searchterms.h"

#include <QCryptographicHash>
#include <QStringList>

namespace {

// A character of a script written without spaces between words.
bool isUnspaced(uint c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
        return true;
    default:
        return false;
    }
}

// What the index's tokenizer (unicode61) takes as part of a token too.
bool isWordCharacter(uint c)
{
    return QChar::isLetterOrNumber(c);
}

// The runs of `text`: stretches of unspaced characters, and words.
struct Run
{
    QVector<uint> characters;
    bool unspaced = false;
};

QVector<Run> runsOf(const QString &text)
{
    const QVector<uint> characters =
        text.normalized(QString::NormalizationForm_KC).toCaseFolded().toUcs4();
    QVector<Run> runs;
    Run current;
    const auto finish = [&] {
        if (!current.characters.isEmpty())
            runs.append(current);
        current = Run();
    };
    for (const uint c : characters) {
        const bool unspaced = isUnspaced(c);
        if (!unspaced && !isWordCharacter(c)) {
            finish();
            continue;
        }
        if (!current.characters.isEmpty() && current.unspaced != unspaced)
            finish();
        current.unspaced = unspaced;
        current.characters.append(c);
    }
    finish();
    return runs;
}

QString pair(const QVector<uint> &characters, int at)
{
    return QString::fromUcs4(characters.constData() + at, 2);
}

} // namespace

namespace SearchTerms {

QString of(const QString &text)
{
    QStringList terms;
    for (const Run &run : runsOf(text)) {
        if (!run.unspaced) {
            terms.append(QString::fromUcs4(run.characters.constData(), run.characters.size()));
            continue;
        }
        for (int i = 0; i + 1 < run.characters.size(); ++i)
            terms.append(pair(run.characters, i));
        // The last character alone, so a one-character query finds it too.
        terms.append(QString::fromUcs4(&run.characters.last(), 1));
    }
    return terms.join(QLatin1Char(' '));
}

QVector<QueryPart> partsOf(const QString &query)
{
    // Every term is letters and digits only: quoting them needs no escapes.
    QVector<QueryPart> parts;
    for (const Run &run : runsOf(query)) {
        QueryPart part;
        part.text = QString::fromUcs4(run.characters.constData(), run.characters.size());
        if (!run.unspaced && run.characters.size() == 1) {
            // One letter or digit begins too many words to be of use: the
            // word itself ("a", "3").
            part.match = QLatin1Char('"') + part.text + QLatin1Char('"');
        } else if (!run.unspaced || run.characters.size() == 1) {
            part.match = QLatin1Char('"') + part.text + QStringLiteral("\"*");
        } else {
            QStringList pairs;
            for (int i = 0; i + 1 < run.characters.size(); ++i)
                pairs.append(pair(run.characters, i));
            part.match = QLatin1Char('"') + pairs.join(QLatin1Char(' ')) + QLatin1Char('"');
        }
        parts.append(part);
    }
    return parts;
}

QString ofConversation(const QString &peerId)
{
    // A private-use character (part of a token for the index's tokenizer)
    // begins it: no query part can, so none finds it, even as a prefix.
    return QChar(0xE000) +
           QString::fromLatin1(QCryptographicHash::hash(peerId.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(16));
}

} // namespace SearchTerms
