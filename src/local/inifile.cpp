#include "local/inifile.h"

#include "local/privatefolder.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Keys and group names as Qt writes them: "%XX" and "%UXXXX" escapes, "\" for "/".
QString unescapedKey(const QString &raw)
{
    QString key;
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('\\')) {
            key += QLatin1Char('/');
        } else if (c == QLatin1Char('%') && raw.midRef(i + 1, 1) == QLatin1String("U")) {
            bool ok = false;
            const ushort code = raw.midRef(i + 2, 4).toUShort(&ok, 16);
            key += ok ? QChar(code) : c;
            i += ok ? 5 : 0;
        } else if (c == QLatin1Char('%')) {
            bool ok = false;
            const ushort code = raw.midRef(i + 1, 2).toUShort(&ok, 16);
            key += ok ? QChar(code) : c;
            i += ok ? 2 : 0;
        } else {
            key += c;
        }
    }
    return key;
}

// Where each list separator of a raw value starts and ends: a comma outside
// quotes, with the blanks around it.
QList<QPair<int, int>> separators(const QString &raw)
{
    QList<QPair<int, int>> found;
    bool quoted = false;
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('\\')) {
            ++i; // an escaped character never separates or quotes
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            int start = i;
            while (start > 0 && isBlank(raw.at(start - 1)))
                --start;
            int end = i + 1;
            while (end < raw.size() && isBlank(raw.at(end)))
                ++end;
            found.append({start, end});
            i = end - 1;
        }
    }
    return found;
}

// The value part of a line up to a comment (";" outside quotes).
QString withoutComment(const QString &value)
{
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted)
            return value.left(i);
    }
    return value;
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

QString IniFile::read(const QString &group, const QString &key) const
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.beginGroup(group);
    const QVariant value = settings.value(key);
    // A hand-edited value with bare commas parses as a list; it is one text.
    if (value.type() == QVariant::StringList)
        return rejoined(value.toStringList(), rawValue(group, key));
    return value.toString();
}

bool IniFile::write(const QString &group, const QString &key, const QString &value) const
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        PrivateFolder::restrictFile(m_path); // written anew on every change
        return true;
    }
    qWarning() << "not saved:" << group << key << m_path;
    return false;
}

QString IniFile::rawValue(const QString &group, const QString &key) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Read as Qt reads a file without a codec, so the raw text matches its pieces.
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    QString section;
    QString value;
    for (const QString &line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            section = unescapedKey(text.mid(1, text.size() - 2).trimmed());
            continue;
        }
        const int equals = text.indexOf(QLatin1Char('='));
        if (section == group && equals > 0 && unescapedKey(text.left(equals).trimmed()) == key)
            value = withoutComment(text.mid(equals + 1)).trimmed(); // the last line wins, as in Qt
    }
    return value;
}

QString IniFile::rejoined(const QStringList &pieces, const QString &raw)
{
    const QList<QPair<int, int>> found = separators(raw);
    if (found.size() != pieces.size() - 1) {
        qWarning() << "a list value read with plain commas:" << raw;
        return pieces.join(QLatin1Char(','));
    }
    QString text = pieces.first();
    for (int i = 0; i < found.size(); ++i)
        text += raw.midRef(found.at(i).first, found.at(i).second - found.at(i).first) +
                pieces.at(i + 1);
    return text;
}
