// Finding a colleague by what one types: any letter case, a part of the name,
// or its pinyin, whole ("zhangsan"), by initials ("zs") or mixed ("zhangs",
// "zsan"), through any reading of a character with several; a "u" stands for
// "ü" too ("lv" or "lu" for 吕). A name is prepared once, a query once per
// keystroke, so matching one against the other touches no table.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class Pinyin
{
public:
    // What matching needs of a name.
    struct Name
    {
        QString folded; // lower case, without white space
        // Per character but white space: its readings packed as in
        // PinyinTable, or (with `literal` set) the lower-case character itself.
        QVector<quint32> sounds;
        quint32 letters = 0; // every letter a..z some spelling of the name has, as bits
    };
    static constexpr quint32 literal = 0x80000000u;

    // What matching needs of a query.
    struct Query
    {
        QString folded;     // lower case, without white space
        QByteArray letters; // the same when it is only a..z (and short enough to be spelt)
        quint32 mask = 0;   // the letters in it, as bits
        bool isEmpty() const { return folded.isEmpty(); }
    };

    static Name name(const QString &text);
    static Query query(const QString &typed);
    static bool matches(const Name &name, const Query &query);
    static bool matches(const QString &name, const QString &typed)
    {
        return matches(Pinyin::name(name), query(typed));
    }

    // The toneless readings of a character, the most common first; empty for
    // one the table does not know.
    static QStringList readingsOf(QChar c);

private:
    static bool spells(const Name &name, const QByteArray &typed);
};
