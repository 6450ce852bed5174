// Finding a colleague by what one types: the name, its pinyin whole, by
// initials or mixed, any reading of a character with several, "u" for "ü",
// and what must not match.
#include "store/pinyin.h"

#include <QElapsedTimer>
#include <QtTest>

// Each slot with a _data twin runs once per row added there, taking that row's columns through
// QFETCH; hostileLengths has no rows and runs once.
class TestPinyin : public QObject
{
    Q_OBJECT
private slots:
    void matching_data();
    void matching();
    void readings_data();
    void readings();
    void hostileLengths();
};

// A row gives a name, what is typed and whether the name must be found. An empty query or blanks
// alone match any name. Typed letters must spell consecutive characters in order: "ceshiy" for 测试乙
// is ce (测 whole), shi (试 whole), then y (乙's initial), while "wm" for 王小明 skips 小 and fails.
// Latin letters in a name count as one character each, so "az" for Anna张 is the last a then 张's z,
// but "nz" skips an a.
void TestPinyin::matching_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");

    // Plain C strings keep each case to one line; they become QString only when the rows are made.
    const struct
    {
        const char *tag;
        const char *name;
        const char *typed;
        bool found;
    } cases[] = {
        {"part of the name", "测试乙", "乙", true},
        {"part of another name", "测试丙", "乙", false},
        {"full pinyin", "测试丙", "ceshibing", true},
        {"full pinyin of another", "测试乙", "ceshibing", false},
        {"initials", "测试乙", "csy", true},
        {"letter case", "测试乙", "CSY", true},
        {"mixed, whole then initial", "测试乙", "ceshiy", true},
        {"mixed, initial then whole", "张三", "zsan", true},
        {"mixed, part of a reading", "张三", "zhs", true},
        {"whole then initial", "张三", "zhangs", true},
        {"from the middle", "测试乙", "shi", true},
        {"from the middle, by initial", "王小明", "xm", true},
        {"blanks around and between", "测试乙", " ce shi ", true},
        {"blanks in the name", "张 三", "zhangsan", true},
        {"blanks in the typed name", "张三", "张 三", true},
        {"nobody", "测试乙", "wang", false},
        {"empty", "测试乙", "", true},
        {"only blanks", "测试乙", "   ", true},
        {"characters out of order", "张三", "sz", false},
        {"a letter too many", "张三", "zhangsanx", false},
        {"a misspelt reading", "张三", "zhangsna", false},
        {"skipping a character", "王小明", "wm", false},
        {"polyphonic surname, first reading", "曾国藩", "cengguofan", true},
        {"polyphonic surname, second reading", "曾国藩", "zengguofan", true},
        {"polyphonic, third reading", "单田芳", "shantianfang", true},
        {"polyphonic, initials mixed", "单田芳", "stf", true},
        {"polyphonic, readings are per character", "长城", "zhangcheng", true},
        {"u for ü", "吕布", "lubu", true},
        {"v for ü", "吕布", "lvbu", true},
        {"u for ü by initials", "女娲", "nuwa", true},
        {"latin name, letter case", "Tom Lee", "tomlee", true},
        {"latin name, part", "Tom Lee", "LEE", true},
        {"latin and chinese", "Anna张", "annazhang", true},
        {"latin letter then chinese initial", "Anna张", "az", true},
        {"latin letters are spelt one by one", "Anna张", "nz", false},
        {"digits in the name", "测试1号", "1", true},
        {"digits and letters", "测试1号", "ceshi1", false},
        {"pinyin of a character the table lacks", "㐀三", "san", true},
        {"a character outside the table", "𠀀三", "𠀀", true},
        {"punctuation typed", "张三", "zhang-san", false},
        {"fullwidth letters are not pinyin", "张三", "ｚｓ", false},
    };
    // fromUtf8, because the literals hold the Chinese characters as UTF-8 bytes; the tag names the
    // row in QTest's output.
    for (const auto &c : cases)
        QTest::newRow(c.tag) << QString::fromUtf8(c.name) << QString::fromUtf8(c.typed) << c.found;
}

void TestPinyin::matching()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    // This is the two-string overload; hostileLengths uses the prepared Name and query overloads
    // instead.
    QCOMPARE(Pinyin::matches(name, typed), found);
}

// Readings are compared as ordered lists, so the order of the table is part of what is tested.
// Anything that is not a Chinese character in the table gives an empty list rather than itself.
void TestPinyin::readings_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("readings");
    QTest::newRow("one") << QStringLiteral("张") << QStringList{QStringLiteral("zhang")};
    QTest::newRow("the common one first")
        << QStringLiteral("长") << QStringList{QStringLiteral("zhang"), QStringLiteral("chang")};
    QTest::newRow("three") << QStringLiteral("单")
                           << QStringList{QStringLiteral("dan"), QStringLiteral("chan"),
                                          QStringLiteral("shan")};
    // A reading keeps "v" for "ü"; matching accepts both "v" and "u" in its place.
    QTest::newRow("v for ü") << QStringLiteral("吕") << QStringList{QStringLiteral("lv")};
    QTest::newRow("first of the table")
        << QStringLiteral("一") << QStringList{QStringLiteral("yi")};
    QTest::newRow("a letter") << QStringLiteral("a") << QStringList();
    QTest::newRow("punctuation") << QStringLiteral("，") << QStringList();
}

void TestPinyin::readings()
{
    QFETCH(QString, character);
    QFETCH(QStringList, readings);
    // readingsOf takes one QChar, so only the first UTF-16 unit of the row's string is asked for.
    QCOMPARE(Pinyin::readingsOf(character.at(0)), readings);
}

// A name of many characters with several readings each, and queries too long
// to spell, cost one pass each.
void TestPinyin::hostileLengths()
{
    // Three readings each over 100000 characters make 3^100000 spellings, so the limit below holds
    // only if they are never listed one by one.
    const QString name = QString(100000, QChar(0x91CD)); // 重: zhong, chong, tong
    // Prepared once, before the timer starts, so only matching is timed.
    const Pinyin::Name prepared = Pinyin::name(name);
    QElapsedTimer timer;
    timer.start();
    // Forty-one letters is within the spelt length, and each z can start 重's zhong, so the x fails
    // only after the long run of z has been followed.
    QVERIFY(!Pinyin::matches(prepared, Pinyin::query(QString(40, QLatin1Char('z')) + "x")));
    // z, c and t are the initials of zhong, chong and tong, taken in turn, so each character's
    // reading is chosen on its own.
    QVERIFY(Pinyin::matches(prepared, Pinyin::query(QStringLiteral("zctzctzct"))));
    // 5000 letters is over the spelt length and so is looked for only as text in the name, which
    // holds no Latin z.
    QVERIFY(!Pinyin::matches(prepared, Pinyin::query(QString(5000, QLatin1Char('z')))));
    // On failure the elapsed milliseconds are printed.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));

    // The longest query that is spelt, and one letter more (found only as a
    // part of the name).
    const QString letters(63, QLatin1Char('a'));
    const QString aName(63, QChar(0x554A)); // 啊: a
    // Sixty-three letters spell sixty-three 啊, one a each.
    QVERIFY(Pinyin::matches(aName, letters));
    // Sixty-four letters are past the spelt length, and a name made only of 啊 holds no Latin a, so
    // nothing is found.
    QVERIFY(!Pinyin::matches(aName, letters + "a"));
    // The same sixty-four letters are found in a name that holds them as text.
    QVERIFY(Pinyin::matches(QString(64, QLatin1Char('a')), letters + "a"));
}

QTEST_GUILESS_MAIN(TestPinyin)
#include "tst_pinyin.moc"
