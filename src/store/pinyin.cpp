/*
 * Prepares names and queries for matching, either by a case-free substring or by pinyin, and
 * decides whether they match. name() folds the text and packs, for each character, its table entry
 * or the character itself marked literal, together with a bitmask of every letter its readings
 * contain. query() folds the typed text and keeps its a..z letters and their mask. matches() tries
 * the plain substring first, then rejects any query holding a letter the name's mask lacks, and
 * only then runs spells() over the packed sounds.
 */
#include "store/pinyin.h"

#include "store/pinyintable.h"

#include <algorithm>

namespace {

// Spelling is followed as the set of query positions reached, one bit each.
constexpr int longestSpelt = 63;

QString folded(const QString &text)
{
    const QString lower = text.toLower(); // shares the text when nothing changes
    if (std::none_of(lower.cbegin(), lower.cend(), [](QChar c) { return c.isSpace(); }))
        return lower;
    QString kept;
    kept.reserve(lower.size());
    for (const QChar c : lower) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept;
}

quint32 bitOf(char letter)
{
    return letter >= 'a' && letter <= 'z' ? 1u << (letter - 'a') : 0;
}

quint32 entryOf(QChar c)
{
    const char16_t code = c.unicode();
    if (code >= PinyinTable::first && code <= PinyinTable::last) {
        const quint32 entry = PinyinTable::byCharacter[code - PinyinTable::first];
        // A zero entry means the table knows no reading, so the character falls back to being
        // matched as itself.
        if (entry != 0)
            return entry;
    }
    // The top bit marks a literal, and the low 16 bits keep the lower-cased UTF-16 unit, which
    // name() and spells() read back.
    return Pinyin::literal | c.toLower().unicode();
}

// The readings of a table entry, as names of the table.
template <class Visit> void forEachReading(quint32 entry, Visit visit)
{
    for (int k = 0; k < PinyinTable::mostReadings; ++k) {
        // Each reading is a readingBits-wide number in slot k; 0 marks an empty slot, so names are
        // indexed from number - 1.
        const quint32 number = (entry >> (k * PinyinTable::readingBits)) & PinyinTable::readingMask;
        if (number != 0)
            visit(PinyinTable::readingNames[number - 1]);
    }
}

bool sameLetter(char fromName, char typed)
{
    // Readings spell ü as v, so a typed u matches it too.
    return fromName == typed || (fromName == 'v' && typed == 'u');
}

} // namespace

Pinyin::Name Pinyin::name(const QString &text)
{
    Name name;
    name.folded = folded(text);
    name.sounds.reserve(name.folded.size());
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        const quint32 entry = entryOf(c);
        name.sounds.append(entry);
        if (entry & literal) {
            const char16_t code = entry & 0xffff;
            // Only ASCII literals add a letter bit; bitOf gives 0 for any other, digits included.
            name.letters |= code < 0x80 ? bitOf(char(code)) : 0;
        } else {
            forEachReading(entry, [&](const char *reading) {
                for (; *reading; ++reading)
                    name.letters |= bitOf(*reading);
            });
        }
    }
    // A name with a v reading can be spelt with u as well, so the mask test in matches() must not
    // reject a query typed with u.
    if (name.letters & bitOf('v'))
        name.letters |= bitOf('u');
    return name;
}

Pinyin::Query Pinyin::query(const QString &typed)
{
    Query query;
    query.folded = folded(typed);
    // The cap keeps 1 << length, with positions 0..length as bits, inside a quint64; a query of 64
    // or more letters is matched only as a substring.
    bool onlyLetters = !query.folded.isEmpty() && query.folded.size() <= longestSpelt;
    for (const QChar c : qAsConst(query.folded)) {
        const char16_t code = c.unicode();
        if (code >= 'a' && code <= 'z')
            query.mask |= bitOf(char(code));
        else
            onlyLetters = false;
    }
    if (onlyLetters)
        query.letters = query.folded.toLatin1();
    return query;
}

bool Pinyin::matches(const Name &name, const Query &query)
{
    if (query.isEmpty() || name.folded.contains(query.folded))
        return true;
    // A query letter that no reading of the name contains means no spelling can succeed, so this
    // cheap mask test spares spells().
    if (query.letters.isEmpty() || (query.mask & ~name.letters) != 0)
        return false;
    return spells(name, query.letters);
}

// Whether the query is spelt by consecutive characters of the name, each
// giving a beginning of one of its readings (the whole reading, or its first
// letters).
bool Pinyin::spells(const Name &name, const QByteArray &typed)
{
    const int length = typed.size();
    const char *const letters = typed.constData();
    const quint64 done = quint64(1) << length;
    quint64 reached = 0; // query positions reached after the characters so far
    // Positions are not carried past a character that advances none of them, so the spelling uses
    // consecutive characters. For 张三 (zhang, san) and "zs": after 张, reached is bit 1; 三 adds bit
    // 0, and its s moves bit 1 to bit 2, which is done.
    for (const quint32 entry : name.sounds) {
        reached |= 1; // a spelling may begin at any character
        quint64 next = 0;
        for (quint64 open = reached; open != 0; open &= open - 1) {
            const int at = qCountTrailingZeroBits(open);
            if (entry & literal) {
                const char16_t code = entry & 0xffff;
                // A done bit returns at once, so `at` stays below length and letters[at] is within
                // the query.
                if (code < 0x80 && sameLetter(char(code), letters[at]))
                    next |= quint64(1) << (at + 1);
                continue;
            }
            forEachReading(entry, [&](const char *reading) {
                // Every matching prefix of the reading adds a position, so both initials and whole
                // readings continue the spelling.
                for (int k = 0;
                     reading[k] && at + k < length && sameLetter(reading[k], letters[at + k]); ++k)
                    next |= quint64(1) << (at + k + 1);
            });
        }
        if (next & done)
            return true;
        reached = next;
    }
    return false;
}

QStringList Pinyin::readingsOf(QChar c)
{
    QStringList readings;
    const quint32 entry = entryOf(c);
    if (!(entry & literal))
        forEachReading(entry,
                       [&](const char *reading) { readings.append(QString::fromLatin1(reading)); });
    return readings;
}
