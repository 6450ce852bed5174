// The one reader of received chat bodies: one-to-one bodies of every kind,
// room bodies with what was wrong with them, where a room message came from,
// and hostile bodies (huge, nested, wrong types, path-like names, control
// characters, ids that are no plain identifier).

#include "im/receivedbody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kRoom = QStringLiteral("1700000000@conference.localhost");
const QString kMe = QStringLiteral("1pq301");

QString json(const QJsonValue &value)
{
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString chatBody(const QString &kind, const QJsonValue &data, const QJsonValue &uuid,
                 const QString &name = QStringLiteral("李四"))
{
    return json(QJsonObject{{"type", kind},
                            {"data", data},
                            {"send_time", "1700000000"},
                            {"name", name},
                            {"uuid", uuid}});
}

QString groupBody(const QString &kind, const QJsonValue &data, const QString &uuid)
{
    return json(QJsonObject{{"type", kind},
                            {"data", data},
                            {"send_time", "1700000100"},
                            {"uuid", uuid},
                            {"name", "李四"},
                            {"groupname", "项目组"}});
}

QJsonObject file(const QJsonValue &name, const QJsonValue &size = 3)
{
    return QJsonObject{{"url", "/f/1"}, {"name", name}, {"size", size}};
}

QJsonObject voice(const QJsonValue &length)
{
    QJsonObject data{{"url", "/f/v"}, {"name", "1625965500.wav"}, {"size", 88244}};
    if (!length.isUndefined())
        data["voice_time"] = length;
    return data;
}

QString nested(int depth)
{
    return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
}

// The expected members of a message, the rest unchecked; numbers compared as numbers.
void compareFields(const QVariantMap &message, const QVariantMap &expected)
{
    // Only the keys in the expected map are checked. A row with an empty map checks nothing in the
    // fields, only the acceptable flag.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // On failure, the QVERIFY2 returns from this helper only, with the missing key as its
        // message. The calling slot goes on running, but the row is already marked failed.
        QVERIFY2(message.contains(it.key()), qPrintable(it.key()));
        const QVariant actual = message.value(it.key());
        const int type = int(it.value().type());
        if (type == QMetaType::QString || type == QMetaType::Bool) {
            QCOMPARE(int(actual.type()), type);
            QCOMPARE(actual, it.value());
        } else {
            QCOMPARE(actual.toDouble(), it.value().toDouble());
        }
    }
}

} // namespace

// Each slot ending in _data fills rows, and the slot of the same name without the suffix runs once
// per row.
class TestReceivedBody : public QObject
{
    Q_OBJECT

private slots:
    void chat_data();
    void chat();
    void everyChatMessageHasEveryField();
    void sendTimeIsMarked();
    void room_data();
    void room();
    void origin_data();
    void origin();
};

// acceptable is what ofChat must report for the body. Only the bad-id rows expect false.
void TestReceivedBody::chat_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("acceptable");

    // This text holds quotes and a line break, so the JSON escapes in the body must come back
    // undone, equal to quoted.
    const QString quoted = QStringLiteral("你好 \"引号\"\n第二行");
    QTest::newRow("text") << chatBody("text", quoted, "u-1")
                          << QVariantMap{{"kind", "text"},   {"text", quoted},
                                         {"sender", "李四"}, {"uuid", "u-1"},
                                         {"receipt", ""},    {"sendTime", 1700000000}}
                          << true;
    // Indented output spans several lines with spaces inside the object, and it must still be read
    // as an object. It has no send_time, so sendTime is expected to be 0.
    QTest::newRow("indented") << QString::fromUtf8(
                                     QJsonDocument(QJsonObject{{"type", "text"}, {"data", "x"}})
                                         .toJson(QJsonDocument::Indented))
                              << QVariantMap{{"kind", "text"}, {"text", "x"}, {"sendTime", 0}}
                              << true;
    // In a one-to-one chat the shaking kind is kept. Compare "nudge words kept" in room_data,
    // where the kind becomes text.
    QTest::newRow("nudge") << chatBody("shaking", "发送了一个窗口抖动", "n-1")
                           << QVariantMap{{"kind", "shaking"}, {"text", "发送了一个窗口抖动"}}
                           << true;
    // An unknown type falls back to kind text, with the data as the text.
    QTest::newRow("unknown type") << chatBody("vote", "选项", "u6")
                                  << QVariantMap{{"kind", "text"}, {"text", "选项"}} << true;
    // A numeric type is treated like an unknown one. The object data is written as compact JSON
    // with its keys in QJsonObject's sorted order: name, size, url.
    QTest::newRow("type a number")
        << json(QJsonObject{{"type", 1}, {"data", file("a.txt")}})
        << QVariantMap{{"kind", "text"}, {"text", R"({"name":"a.txt","size":3,"url":"/f/1"})"}}
        << true;

    // Not a chat message: shown as the text it is.
    QTest::newRow("not JSON") << "plain {text"
                              << QVariantMap{{"kind", "text"}, {"text", "plain {text"}} << true;
    // The inner quote ends the string early, so the body is not JSON. The whole body becomes the
    // text, and uuid stays empty even though "u8" appears inside it.
    QTest::newRow("unescaped quote")
        << R"({"type":"text","data":"a"b","uuid":"u8"})"
        << QVariantMap{{"kind", "text"},
                       {"text", R"({"type":"text","data":"a"b","uuid":"u8"})"},
                       {"uuid", ""}}
        << true;
    // A strict parser rejects each of these: the escapes backslash-space, \x and \', and a raw
    // line break or U+0001 inside a string. Each row expects the body itself back as the text.
    const QStringList notStrictJson = {QStringLiteral("{\"type\":\"text\",\"data\":\"a\\ b\"}"),
                                       QStringLiteral("{\"type\":\"text\",\"data\":\"a\\xb\"}"),
                                       QStringLiteral("{\"type\":\"text\",\"data\":\"a\\'b\"}"),
                                       QStringLiteral("{\"type\":\"text\",\"data\":\"a\nb\"}"),
                                       QStringLiteral("{\"type\":\"text\",\"data\":\"a\u0001\"}")};
    for (const QString &body : notStrictJson)
        QTest::newRow(qPrintable(QStringLiteral("not JSON ") + body))
            << body << QVariantMap{{"kind", "text"}, {"text", body}} << true;
    // Valid JSON that is not an object is still shown as text.
    QTest::newRow("array") << "[1,2]" << QVariantMap{{"kind", "text"}, {"text", "[1,2]"}} << true;
    // Space, CR, LF and tab around the object are JSON white space, so this is read as the object,
    // giving text "x" and uuid "s1".
    const QString spaced = QStringLiteral(" \r\n\t") + chatBody("text", "x", "s1") + "\n ";
    QTest::newRow("object among white space")
        << spaced << QVariantMap{{"kind", "text"}, {"text", "x"}, {"uuid", "s1"}} << true;
    // Anything after a complete object makes the whole body plain text with an empty uuid: a
    // second object, a letter, a stray bracket or a comma. Reading must not stop after the first
    // value.
    for (const char *tail : {R"( {"type":"text"})", "x", "]", ",1"}) {
        const QString twice = chatBody("text", "x", "t1") + QLatin1String(tail);
        QTest::newRow(qPrintable(QStringLiteral("object then ") + tail))
            << twice << QVariantMap{{"kind", "text"}, {"text", twice}, {"uuid", ""}} << true;
    }
    // U+3000 is not JSON white space, so the object behind it is not read. Only the text is
    // checked.
    QTest::newRow("object behind other white space")
        << QStringLiteral("\u3000") + chatBody("text", "x", "w1")
        << QVariantMap{{"text", QStringLiteral("\u3000") + chatBody("text", "x", "w1")}} << true;
    QTest::newRow("number") << "5" << QVariantMap{{"kind", "text"}, {"text", "5"}} << true;
    // "null" comes back as the text "null", not as an empty text.
    QTest::newRow("null") << "null" << QVariantMap{{"kind", "text"}, {"text", "null"}} << true;
    QTest::newRow("empty") << "" << QVariantMap{{"kind", "text"}, {"text", ""}} << true;
    // A file whose data is a string has no object to take an address from. It becomes text, yet
    // its uuid is still read from the outer object.
    QTest::newRow("file without data")
        << json(QJsonObject{{"type", "file"}, {"data", "nope"}, {"uuid", "f"}})
        << QVariantMap{{"kind", "text"}, {"text", "nope"}, {"uuid", "f"}} << true;
    QTest::newRow("picture data a number")
        << chatBody("img", 5, "p") << QVariantMap{{"kind", "text"}, {"text", "5"}} << true;
    // The string "5" is read as JSON text, which is a number and not an object, so the picture and
    // voice rows both end as text "5".
    QTest::newRow("voice data JSON text of a number")
        << chatBody("voice", "5", "v") << QVariantMap{{"kind", "text"}, {"text", "5"}} << true;

    // Receipts.
    QTest::newRow("receipt") << "callbackmsg/ abc-123 \n"
                             << QVariantMap{{"kind", "receipt"}, {"receipt", "abc-123"}} << true;
    // The "callbackmsg/" prefix at the very start marks a receipt. The rest is trimmed, as "
    // abc-123 \n" gave "abc-123" in the row above, and nothing after the prefix gives an empty
    // receipt.
    QTest::newRow("receipt without id")
        << "callbackmsg/" << QVariantMap{{"kind", "receipt"}, {"receipt", ""}} << true;
    // The prefix must be at the start: a leading space is not trimmed away first, so this body is
    // text.
    QTest::newRow("receipt prefix inside")
        << " callbackmsg/x" << QVariantMap{{"kind", "text"}, {"receipt", ""}} << true;

    // Files, pictures, voice clips: data as an object or as its JSON text.
    QTest::newRow("file, climbing name")
        << chatBody("file",
                    QJsonObject{{"url", "/files/abc"}, {"name", "../../报告.pdf"}, {"size", 2048}},
                    "f-1")
        << QVariantMap{{"kind", "file"},   {"text", "报告.pdf"},  {"fileName", "报告.pdf"},
                       {"fileSize", 2048}, {"url", "/files/abc"}, {"uuid", "f-1"}}
        << true;
    // A string holding the JSON of the file object reads the same as the object. fileSize 3 and
    // url "/f/1" are the defaults from file(). As in the row above, a climbing name keeps only its
    // last part, and text equals fileName.
    QTest::newRow("file data as JSON text")
        << chatBody("file", json(file("a.txt")), "f-2")
        << QVariantMap{{"kind", "file"}, {"fileName", "a.txt"}, {"fileSize", 3}, {"url", "/f/1"}}
        << true;
    // For pictures, height is carried through as given.
    QTest::newRow("picture")
        << chatBody("img",
                    QJsonObject{{"url", "/f/p.png"}, {"name", "p.png"}, {"size", 9}, {"height", 9}},
                    "x-3")
        << QVariantMap{{"kind", "img"}, {"fileName", "p.png"}, {"height", 9}} << true;
    // Array data keeps kind file but yields an empty name, text and url. Compare "file without
    // data", where string data fell back to text.
    QTest::newRow("file data an array")
        << chatBody("file", QJsonArray{1}, "f-3")
        << QVariantMap{{"kind", "file"}, {"fileName", ""}, {"text", ""}, {"url", ""}} << true;
    // Backslashes count as separators too, so the name after the last one is kept, even behind
    // "..".
    QTest::newRow("windows path") << chatBody("file", file("C:\\Users\\x\\..\\evil.exe"), "f-4")
                                  << QVariantMap{{"fileName", "evil.exe"}} << true;
    // NUL, U+001F, CR and LF are dropped and the outer space and tab trimmed, so "
    // a\0b\x1f\r\n.txt\t" becomes "ab.txt".
    QTest::newRow("control characters")
        << chatBody("file", file(QStringLiteral(" a\u0000b\u001f\r\n.txt\t")), "f-5")
        << QVariantMap{{"fileName", "ab.txt"}} << true;
    // A last part of ".." leaves no name at all, while the kind stays file.
    QTest::newRow("name ..") << chatBody("file", file("a/.."), "f-6")
                             << QVariantMap{{"kind", "file"}, {"fileName", ""}} << true;
    // An object name is written as JavaScript's String() writes it, so its "/x" is never taken as
    // a path.
    QTest::newRow("name an object") << chatBody("file", file(QJsonObject{{"a", "/x"}}), "f-7")
                                    << QVariantMap{{"fileName", "[object Object]"}} << true;
    // An array name is joined with commas, as String() joins it, into "a,../b". Its last path part
    // is "b".
    QTest::newRow("name an array") << chatBody("file", file(QJsonArray{"a", "../b"}), "f-8")
                                   << QVariantMap{{"fileName", "b"}} << true;
    QTest::newRow("name a number")
        << chatBody("file", file(12), "f-9") << QVariantMap{{"fileName", "12"}} << true;
    // Without a name or a size, fileName is empty and fileSize is 0.
    QTest::newRow("name missing") << chatBody("file", QJsonObject{{"url", "/f"}}, "f-10")
                                  << QVariantMap{{"kind", "file"},
                                                 {"fileName", ""},
                                                 {"fileSize", 0}}
                                  << true;

    // Sizes as JavaScript's Number() reads them.
    const QList<QPair<QJsonValue, double>> sizes = {{"0x10", 16},
                                                    {" 12 ", 12},
                                                    {"1e3", 1000},
                                                    {"", 0},
                                                    {"12px", 0},
                                                    {true, 1},
                                                    {QJsonArray{5}, 5},
                                                    {QJsonObject{}, 0},
                                                    {"Infinity", 0},
                                                    {"-1.5", -1.5},
                                                    {QJsonArray{1, 2}, 0},
                                                    {"0X1f", 31},
                                                    {"0o17", 15},
                                                    {"0b101", 5},
                                                    {"0b102", 0},
                                                    {"0x", 0},
                                                    {"0xg", 0},
                                                    {"-0x10", 0},
                                                    {".5", 0.5},
                                                    {"5.", 5},
                                                    {".", 0},
                                                    {"+3", 3},
                                                    {"1e+2", 100},
                                                    {"2E-1", 0.2},
                                                    {"1e", 0},
                                                    {"1e+", 0},
                                                    {"--1", 0},
                                                    {"1.2.3", 0},
                                                    {QStringLiteral("\u0661\u0662"), 0}};
    // Each row name holds the value inside a one-element JSON array, so its JSON type shows: size
    // ["0x10"] against size [16]. Worked values: "0x10" gives 16, [5] gives 5, true gives 1.
    // "12px", [1,2], "-0x10" and {} give 0, and "Infinity" is expected as 0 too.
    for (const auto &size : sizes)
        QTest::newRow(qPrintable(QStringLiteral("size ") + json(QJsonArray{size.first})))
            << chatBody("file", file("a", size.first), "s")
            << QVariantMap{{"fileSize", size.second}} << true;

    // A clip's length: whole seconds, none for what is no length.
    const QList<QPair<QJsonValue, int>> lengths = {
        {2, 2},   {1.2, 2},    {"7", 7},          {-3, 0},
        {1e9, 0}, {"long", 0}, {QJsonValue(), 0}, {QJsonValue::Undefined, 0}};
    // A length of 1.2 is expected as 2, so fractions round up. Negatives, 1e9, words, null and an
    // absent voice_time all give 0. The absent case gets its own row name.
    for (const auto &length : lengths)
        QTest::newRow(qPrintable(length.first.isUndefined()
                                     ? QStringLiteral("voice without a length")
                                     : QStringLiteral("voice ") + json(QJsonArray{length.first})))
            << chatBody("voice", voice(length.first), "v-1")
            << QVariantMap{{"kind", "voice"}, {"voiceTime", length.second}} << true;

    // Values written as JavaScript writes them.
    const QList<QPair<QJsonValue, QString>> texts = {
        {3.5, "3.5"},
        {100, "100"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {1e-6, "0.000001"},
        {-0.25, "-0.25"},
        {123456789012.0, "123456789012"},
        {true, "true"},
        {QJsonValue(), ""},
        {QJsonObject{{"b", 1}, {"a", "x"}}, R"({"a":"x","b":1})"}};
    // Numbers follow String(): 1e21 becomes "1e+21" and 1e-7 stays "1e-7", but 1e-6 becomes
    // "0.000001". Null gives "". Object data becomes compact JSON with sorted keys, unlike an
    // object file name.
    for (const auto &text : texts)
        QTest::newRow(qPrintable(QStringLiteral("data ") + json(QJsonArray{text.first})))
            << chatBody("text", text.first, "t") << QVariantMap{{"text", text.second}} << true;
    // A sender that is an object is written as compact JSON.
    QTest::newRow("sender an object")
        << json(QJsonObject{{"type", "text"}, {"name", QJsonObject{{"x", 1}}}})
        << QVariantMap{{"sender", R"({"x":1})"}} << true;
    // A send_time that is no number reads as 0.
    QTest::newRow("send time garbage") << json(QJsonObject{{"type", "text"}, {"send_time", "soon"}})
                                       << QVariantMap{{"sendTime", 0}} << true;

    // Ids: only plain identifiers (they name files).
    QTest::newRow("id uuid") << chatBody("text", "x", "6f1c2a9e-0b1d-4c55-9a8e-1f2e3d4c5b6a")
                             << QVariantMap{{"uuid", "6f1c2a9e-0b1d-4c55-9a8e-1f2e3d4c5b6a"}}
                             << true;
    // Braces and hyphens are allowed, while the dot in the bad-id list below is not.
    QTest::newRow("id in braces") << chatBody("text", "x", "{6f1c2a9e-0b1d}")
                                  << QVariantMap{{"uuid", "{6f1c2a9e-0b1d}"}} << true;
    // A whole-number id is written as its digits. A fraction or 1e300 is rejected below.
    QTest::newRow("id a number") << chatBody("text", "x", 123) << QVariantMap{{"uuid", "123"}}
                                 << true;
    QTest::newRow("id none") << chatBody("text", "x", "") << QVariantMap{{"uuid", ""}} << true;
    // An empty or null id is still acceptable, with uuid "".
    QTest::newRow("id null") << chatBody("text", "x", QJsonValue()) << QVariantMap{{"uuid", ""}}
                             << true;
    // 128 characters is accepted, while the "too long" row with 129 is rejected.
    QTest::newRow("id of 128") << chatBody("text", "x", QString(128, QLatin1Char('a')))
                               << QVariantMap{{"uuid", QString(128, QLatin1Char('a'))}} << true;
    // Each of these sets acceptable to false. The empty expected map means no field is checked for
    // them.
    const QList<QPair<const char *, QJsonValue>> badIds = {
        {"climbing path", "../../../../../.config/autostart/x"},
        {"markup", "<img src=http://h/x>"},
        {"space", "a b"},
        {"line break at the end", "abc\n"},
        {"control character", QStringLiteral("a\u0000b")},
        {"object", QJsonObject{{"a", 1}}},
        {"array", QJsonArray{"a"}},
        {"true", true},
        {"fraction", 1.5},
        {"huge number", 1e300},
        {"too long", QString(129, QLatin1Char('a'))},
        {"letter beyond ASCII", QStringLiteral("caf\u00e9")},
        {"full-width digit", QStringLiteral("\uff11")},
        {"dot", "a.b"}};
    for (const auto &id : badIds)
        QTest::newRow(qPrintable(QStringLiteral("id ") + id.first))
            << chatBody("text", "x", id.second) << QVariantMap{} << false;

    // Hostile sizes and shapes.
    const QString huge(1 << 20, QLatin1Char('a'));
    // 1 << 20 is 1048576 characters. That text is kept whole, both inside an object and as a bare
    // body.
    QTest::newRow("huge text") << chatBody("text", huge, "h")
                               << QVariantMap{{"kind", "text"}, {"text", huge}} << true;
    QTest::newRow("huge body not JSON") << huge << QVariantMap{{"text", huge}} << true;
    QTest::newRow("nested beyond the parser")
        << nested(100000) << QVariantMap{{"text", nested(100000)}} << true;
    // 5000 levels of arrays inside the data of a file. The whole body is expected back as text,
    // not as a file with broken data.
    const QString deep =
        QStringLiteral(R"({"type":"file","data":%1,"uuid":"d"})").arg(nested(5000));
    QTest::newRow("nested data") << deep << QVariantMap{{"kind", "text"}, {"text", deep}} << true;
    // String() flattens the nested arrays to "x/y", whose last part is "y".
    QTest::newRow("nested file name")
        << chatBody("file", file(QJsonArray{QJsonArray{QJsonArray{"x/y"}}}), "n")
        << QVariantMap{{"kind", "file"}, {"fileName", "y"}} << true;
}

// ofChat runs once per row: acceptable is compared first, then the row's fields of toMap().
void TestReceivedBody::chat()
{
    QFETCH(QString, body);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, acceptable);
    const ReceivedBody read = ReceivedBody::ofChat(body);
    QCOMPARE(read.acceptable, acceptable);
    compareFields(read.toMap(), expected);
}

// The bodies cover text, voice, plain text and a receipt, and each must yield exactly these eleven
// keys, no more and no fewer.
void TestReceivedBody::everyChatMessageHasEveryField()
{
    const QStringList fields = {"kind",      "text",     "url",    "fileName", "fileSize", "height",
                                "voiceTime", "sendTime", "sender", "uuid",     "receipt"};
    for (const QString &body : {chatBody("text", "x", "u"), chatBody("voice", voice(3), "v"),
                                QStringLiteral("x"), QStringLiteral("callbackmsg/u")}) {
        const QVariantMap message = ReceivedBody::ofChat(body).toMap();
        // QVariantMap::keys() comes back sorted, so the list is compared against a sorted copy
        // made by a lambda that is called on the spot.
        QCOMPARE(message.keys(), [&] {
            QStringList sorted = fields;
            sorted.sort();
            return sorted;
        }());
    }
}

// The body's own send time is replaced by the receiver's where it has one.
void TestReceivedBody::sendTimeIsMarked()
{
    // timed depends only on a send_time key in an object, even one that is null. A body without
    // that key, or not JSON, is not timed, even if it contains the word.
    QVERIFY(ReceivedBody::ofChat(chatBody("text", "x", "u")).timed);
    QVERIFY(ReceivedBody::ofChat(json(QJsonObject{{"send_time", QJsonValue()}})).timed);
    QVERIFY(!ReceivedBody::ofChat(json(QJsonObject{{"type", "text"}})).timed);
    QVERIFY(!ReceivedBody::ofChat(QStringLiteral("send_time")).timed);
}

// There is no acceptable column, since room() requires every room body to be acceptable. problem
// holds the reason a body was not read as a group message, or is empty.
void TestReceivedBody::room_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QVariantMap>("expected");

    const QString quoted = QStringLiteral("你好 \"引号\"");
    // groupName comes from the groupname key, and empty is false for a body with content.
    QTest::newRow("text") << groupBody("text", quoted, "u1")
                          << QVariantMap{{"kind", "text"},         {"text", quoted},
                                         {"uuid", "u1"},           {"groupName", "项目组"},
                                         {"problem", ""},          {"sender", "李四"},
                                         {"sendTime", 1700000100}, {"empty", false}};
    QTest::newRow("notice") << groupBody("groupgeneral", "张三邀请李四加入了本群", "u2")
                            << QVariantMap{{"kind", "groupgeneral"},
                                           {"text", "张三邀请李四加入了本群"},
                                           {"uuid", "u2"},
                                           {"groupName", "项目组"},
                                           {"problem", ""}};
    // The file name is cut to its last part here just as in a one-to-one chat, and the text
    // follows it.
    QTest::newRow("file, hostile name")
        << groupBody(
               "file",
               QJsonObject{{"url", "/files/a/报告.txt"}, {"name", "../../报告.txt"}, {"size", 12}},
               "u3")
        << QVariantMap{{"kind", "file"},
                       {"text", "报告.txt"},
                       {"fileName", "报告.txt"},
                       {"uuid", "u3"},
                       {"problem", ""}};
    QTest::newRow("picture")
        << groupBody(
               "img",
               QJsonObject{{"url", "/f/p.png"}, {"name", "p.png"}, {"size", 5}, {"height", 9}},
               "u4")
        << QVariantMap{{"kind", "img"}, {"text", "p.png"}, {"height", 9}, {"problem", ""}};
    QTest::newRow("voice") << groupBody("voice", voice(4), "u10")
                           << QVariantMap{{"kind", "voice"}, {"voiceTime", 4}, {"problem", ""}};
    // Here the problem is named, while in a one-to-one chat the same case passes without one.
    QTest::newRow("file without data")
        << groupBody("file", "oops", "u5")
        << QVariantMap{{"kind", "text"},
                       {"text", "oops"},
                       {"uuid", "u5"},
                       {"groupName", "项目组"},
                       {"problem", "data of a file without an address"}};
    // The problem quotes the type. With no type at all, as in the next row, the quotes are empty.
    QTest::newRow("unknown type") << groupBody("vote", "选项", "u6")
                                  << QVariantMap{{"kind", "text"},
                                                 {"text", "选项"},
                                                 {"problem", "unknown type \"vote\""}};
    QTest::newRow("no type") << json(QJsonObject{{"data", "x"}})
                             << QVariantMap{{"kind", "text"}, {"problem", "unknown type \"\""}};
    // In a room, shaking is not a kind of its own: the text is kept and the kind becomes text,
    // with no problem.
    QTest::newRow("nudge words kept")
        << groupBody("shaking", "抖一下", "u7")
        << QVariantMap{{"kind", "text"}, {"text", "抖一下"}, {"uuid", "u7"}, {"problem", ""}};
    // Nothing can be read, so uuid and groupName stay empty.
    const QString unescaped = QStringLiteral(R"({"type":"text","data":"a"b","uuid":"u8"})");
    QTest::newRow("unescaped quote") << unescaped
                                     << QVariantMap{{"kind", "text"},
                                                    {"text", unescaped},
                                                    {"uuid", ""},
                                                    {"groupName", ""},
                                                    {"problem", "not JSON"}};
    QTest::newRow("plain text") << "hello"
                                << QVariantMap{{"kind", "text"},
                                               {"text", "hello"},
                                               {"problem", "not JSON"},
                                               {"empty", false}};
    // Valid JSON that is not an object gets its own problem, separate from "not JSON".
    QTest::newRow("array") << "[1,2]"
                           << QVariantMap{{"text", "[1,2]"}, {"problem", "not a JSON object"}};
    QTest::newRow("number") << "5" << QVariantMap{{"text", "5"}, {"problem", "not a JSON object"}};
    // A receipt body in a room is not taken as a receipt. It is text with an empty receipt, and
    // the problem says it is no group message.
    QTest::newRow("receipt") << "callbackmsg/u9"
                             << QVariantMap{{"kind", "text"},
                                            {"text", "callbackmsg/u9"},
                                            {"uuid", ""},
                                            {"receipt", ""},
                                            {"problem", "not a group message"}};
    QTest::newRow("empty") << ""
                           << QVariantMap{
                                  {"kind", "text"}, {"text", ""}, {"problem", ""}, {"empty", true}};
    // Here U+3000 and U+FEFF count as white space, so the body is empty with no problem. In
    // chat_data, U+3000 blocked reading the object behind it.
    QTest::newRow("white space") << QStringLiteral(" \n\u3000\ufeff")
                                 << QVariantMap{{"problem", ""}, {"empty", true}};
    QTest::newRow("nested beyond the parser")
        << nested(100000) << QVariantMap{{"text", nested(100000)}, {"problem", "not JSON"}};
}

// Every row shares one origin, so the room, nick, senderId and id checks are the same for all
// bodies.
void TestReceivedBody::room()
{
    QFETCH(QString, body);
    QFETCH(QVariantMap, expected);
    // The origin is laid out as room/nick/own address/resource. The resource "kiv-res/x/s1"
    // contains slashes, and id "s1" is its last part.
    const QString origin =
        kRoom + QStringLiteral("/1pq26/") + kMe + QStringLiteral("@localhost/kiv-res/x/s1");
    const ReceivedBody read = ReceivedBody::ofRoom(body, origin, kMe);
    QVERIFY(read.acceptable);
    compareFields(read.toMap(), expected);
    compareFields(read.toMap(),
                  {{"room", kRoom}, {"nick", "1pq26"}, {"senderId", "26"}, {"id", "s1"}});
}

void TestReceivedBody::origin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("expected");

    // The expected map always carries all four keys, because origin() compares the whole map and
    // any extra or missing key fails.
    const auto from = [](const QString &room, const QString &nick, const QString &senderId,
                         const QString &id) {
        return QVariantMap{{"room", room}, {"nick", nick}, {"senderId", senderId}, {"id", id}};
    };
    // The nick "1pq26" yields senderId "26", the digits after "1pq". id is whatever follows the
    // last slash.
    QTest::newRow("member") << kRoom + "/1pq26/1pq301@localhost/res/abc"
                            << from(kRoom, "1pq26", "26", "abc");
    // The nick runs up to "/1pq301@", so it can hold a slash. "a/b" is not a member node, so there
    // is no senderId.
    QTest::newRow("nick with a slash")
        << kRoom + "/a/b/1pq301@localhost/res/abc" << from(kRoom, "a/b", "", "abc");
    // A nick equal to kMe still yields its digits. The trailing slash leaves id empty.
    QTest::newRow("own reflection")
        << kRoom + "/1pq301/1pq301@localhost/res/" << from(kRoom, "1pq301", "301", "");
    // With no nick segment, both nick and senderId are empty.
    QTest::newRow("the room itself")
        << kRoom + "/1pq301@localhost/res/9" << from(kRoom, "", "", "9");
    QTest::newRow("nick not a member node")
        << kRoom + "/guest/1pq301@localhost/r/7" << from(kRoom, "guest", "", "7");
    // Eleven digits after "1pq" give no senderId.
    QTest::newRow("nick beyond a user id")
        << kRoom + "/1pq99999999999/1pq301@localhost/r/7" << from(kRoom, "1pq99999999999", "", "7");
    // With no room part, every key is empty, not just room.
    QTest::newRow("no room") << "/1pq26/1pq301@localhost/r/7" << from("", "", "", "");
    QTest::newRow("not an address") << "garbage" << from("", "", "", "");
    QTest::newRow("empty") << "" << from("", "", "", "");
    QTest::newRow("null") << QString() << from("", "", "", "");
}

void TestReceivedBody::origin()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, expected);
    // The whole map is compared here, unlike compareFields, so an extra key would fail the row.
    QCOMPARE(ReceivedBody::origin(name, kMe), expected);
}

// The tests run under a QCoreApplication, not a GUI application.
QTEST_GUILESS_MAIN(TestReceivedBody)
#include "tst_receivedbody.moc"
