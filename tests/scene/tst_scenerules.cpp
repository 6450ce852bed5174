// Rules the scene's JavaScript and the back end both keep, compared on tables
// of inputs, so that neither copy can drift: the published objects, the
// message kinds and their type numbers, the message status words and what an
// interrupted message becomes, the download kind codes, the bare file name of
// a received file, and the messaging node (in the back end: StartupTable,
// MessageKind and ChatBody, MessageStatus, SafeFileName, AccountNode).
#include "im/chatbody.h"
#include "local/accountnode.h"
#include "local/localpaths.h"
#include "local/messagekind.h"
#include "local/messagestatus.h"
#include "local/safefilename.h"
#include "oa/downloadmanager.h"
#include "shell/startuptable.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

namespace {

// The scene's modules as one object whose functions the tests call.
const QByteArray rulesQml = R"(
import QtQml 2.12
import "js/Account.js" as Account
import "js/Backend.js" as Backend
import "js/ChatBody.js" as ChatBody
import "js/GroupBody.js" as GroupBody
import "js/Kinds.js" as Kinds
import "js/Statuses.js" as Statuses
import "components"
QtObject {
    property var transfers: Transfers {}
    function backendObjects() { return Object.keys(Backend.objects) }
    function kinds() { return Kinds.all }
    function carriesFile(kind) { return Kinds.carriesFile(kind) }
    function statuses() { return Statuses.all }
    function afterRestart() { return Statuses.afterRestart }
    function interrupted() { return Statuses.Interrupted }
    function published(name) { return Backend.published(name) }
    function kindOfMsgType(msgType) { return ChatBody.kindOfMsgType(msgType) }
    function msgTypeOf(kind) { return ChatBody.msgTypeOf(kind) }
    function groupMsgTypeOf(kind) { return GroupBody.msgTypeOf(kind) }
    function safeFileName(name) { return ChatBody.safeFileName(name) }
    function userIdOf(node) { return Account.userIdOf(node) }
    function node(org, user) { return Account.node(org, user) }
}
)";

// Reads the "type" string of a JSON chat body; a body that does not parse as a JSON object, or has
// no "type", gives an empty string, which the tests take to mean the back end has no kind for that
// number.
QString typeOfBody(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("type")).toString();
}

} // namespace

// Each test builds a fresh engine and scene object through rules(), calls the scene's JavaScript
// functions by name through the meta-object system, and compares each answer with the back end's
// static function for the same rule.
class TestSceneRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after m_engine so that it is destroyed first: the object made by the component goes
    // before the engine it lives in.
    std::unique_ptr<QObject> m_rules;

    // Returns the scene object, or null when the component failed to load, in which case its
    // errors are logged and the calling test's QVERIFY fails.
    QObject *rules(bool published)
    {
        // The old object is dropped before the old engine is replaced, so it never outlives its
        // engine.
        m_rules.reset();
        m_engine = std::make_unique<QQmlEngine>();
        // Only when publishing are the back end's objects put into the root context;
        // publishedObjects runs both ways to check that the scene can tell the difference.
        if (published)
            StartupTable::publish(m_engine->rootContext());
        QQmlComponent component(m_engine.get());
        // The URL only sets the base against which the relative imports "js/..." and "components"
        // are resolved.
        component.setData(rulesQml,
                          QUrl::fromLocalFile(QStringLiteral(KIV_SOURCE_DIR "/qml/rules.qml")));
        m_rules.reset(component.create());
        if (!m_rules)
            qWarning() << component.errors();
        return m_rules.get();
    }

    // A function the scene does not define leaves the result as an invalid QVariant, which reads
    // as an empty string, false or 0 in the comparisons.
    QVariant call(const char *function)
    {
        QVariant result;
        QMetaObject::invokeMethod(m_rules.get(), function, Q_RETURN_ARG(QVariant, result));
        return result;
    }

    QVariant call(const char *function, const QVariant &argument)
    {
        QVariant result;
        QMetaObject::invokeMethod(m_rules.get(), function, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, argument));
        return result;
    }

private slots:
    // Registration happens once for the whole run, before any engine is built.
    void initTestCase() { StartupTable::registerTypes(); }
    // Same order as the member declarations: object first, then engine.
    void cleanup()
    {
        m_rules.reset();
        m_engine.reset();
    }

    void publishedObjects_data()
    {
        QTest::addColumn<bool>("published");
        QTest::newRow("published") << true;
        QTest::newRow("not published") << false;
    }
    // The scene's list of back end objects must match StartupTable::propertyNames() in the same
    // order, and each name may count as published only when publish() ran; an unknown name never
    // counts.
    void publishedObjects()
    {
        QFETCH(bool, published);
        QVERIFY(rules(published));
        QVariant names;
        QMetaObject::invokeMethod(m_rules.get(), "backendObjects", Q_RETURN_ARG(QVariant, names));
        QCOMPARE(names.toStringList(), StartupTable::propertyNames());
        for (const QString &name : StartupTable::propertyNames())
            QVERIFY2(call("published", name).toBool() == published, qPrintable(name));
        QVERIFY(!call("published", QStringLiteral("notAnObject")).toBool());
    }

    void messageTypes_data()
    {
        QTest::addColumn<int>("msgType");
        // Runs from -1 through 6, so the rows include numbers outside the known kinds, where both
        // sides must agree that there is no kind.
        for (int msgType = -1; msgType <= 6; ++msgType)
            QTest::addRow("%d", msgType) << msgType;
    }
    void messageTypes()
    {
        QFETCH(int, msgType);
        QVERIFY(rules(false));
        // The one-to-one body's type for this number is what the scene's kindOfMsgType must
        // return; for an unknown number both sides give an empty string.
        const QString single = typeOfBody(ChatBody::single(
            msgType, QStringLiteral("{}"), 1, QStringLiteral("n"), QStringLiteral("u")));
        QCOMPARE(call("kindOfMsgType", msgType).toString(), single);
        // The round trip back to the number is only checked for numbers that have a kind.
        if (!single.isEmpty())
            QCOMPARE(MessageKind::type(single), msgType);
        const QString group =
            typeOfBody(ChatBody::group(msgType, QStringLiteral("{}"), 1, QStringLiteral("u"),
                                       QStringLiteral("n"), QStringLiteral("g")));
        QString sceneGroup;
        // Searches the scene's kinds for the one mapped to this number; if several group kinds
        // match, the last one found is kept.
        for (const QString &kind : call("kinds").toStringList()) {
            if (msgType < 0)
                break; // -1 is the scene's "no such type"
            if (call("msgTypeOf", kind).toInt() == msgType)
                QCOMPARE(kind, single);
            if (call("groupMsgTypeOf", kind).toInt() == msgType)
                sceneGroup = kind;
        }
        // If no kind maps to the number, sceneGroup stays empty, so the back end's group body must
        // then carry no type either.
        QCOMPARE(sceneGroup, group);
    }

    // The scene's kinds are the back end's, in the order of their numbers.
    void kinds()
    {
        QVERIFY(rules(false));
        const QStringList kinds = call("kinds").toStringList();
        QVERIFY(!kinds.isEmpty());
        // The list position is the type number: kinds.at(0) must be name(0) and must map back to
        // 0.
        for (int type = 0; type < kinds.size(); ++type) {
            QCOMPARE(kinds.at(type), MessageKind::name(type));
            QCOMPARE(MessageKind::type(kinds.at(type)), type);
        }
        // The back end has no name one past the end, so the scene's list is neither shorter nor
        // longer than the back end's.
        QCOMPARE(MessageKind::name(kinds.size()), QString());
        // The kinds with a file are the ones the download manager has a code for.
        const QVariantMap codes =
            m_rules->property("transfers").value<QObject *>()->property("downloadKinds").toMap();
        for (const QString &kind : kinds)
            QCOMPARE(call("carriesFile", kind).toBool(), codes.contains(kind));
        // "files" is not in the list of kinds, so it must not count as carrying a file.
        QVERIFY(!call("carriesFile", QStringLiteral("files")).toBool());
    }

    // The scene's status words are the back end's, in the order of their numbers.
    void statuses()
    {
        QVERIFY(rules(false));
        const QStringList statuses = call("statuses").toStringList();
        QVERIFY(!statuses.isEmpty());
        for (int status = 0; status < statuses.size(); ++status) {
            QCOMPARE(statuses.at(status), MessageStatus::name(status));
            QCOMPARE(MessageStatus::status(statuses.at(status)), status);
        }
        // As with the kinds, the list must stop exactly where the back end's names stop.
        QCOMPARE(MessageStatus::name(statuses.size()), QString());
        // A word that is not a status maps to -1.
        QCOMPARE(MessageStatus::status(QStringLiteral("lost")), -1);
    }

    // A message under way when the program ended: the same status after the
    // next start, whichever keeps the history.
    void afterRestart_data()
    {
        QTest::addColumn<int>("status");
        // Covers every status from None up to, but not including, StatusCount; the None row gets a
        // fixed label instead of its name.
        for (int status = MessageStatus::None; status < MessageStatus::StatusCount; ++status)
            QTest::addRow("%s", status == MessageStatus::None
                                    ? "none"
                                    : qPrintable(MessageStatus::name(status)))
                << status;
    }
    void afterRestart()
    {
        QFETCH(int, status);
        QVERIFY(rules(false));
        const QString name = MessageStatus::name(status);
        const QVariantMap scene = call("afterRestart").toMap();
        // The scene's map lists only the statuses that change; a status missing from it falls back
        // to its own name, meaning it stays the same.
        const QString after = scene.value(name, name).toString();
        QCOMPARE(after,
                 MessageStatus::name(MessageStatus::afterRestart(MessageStatus::Status(status))));
        QCOMPARE(call("interrupted").toString(), MessageStatus::interruptedReason());
    }

    void downloadKinds()
    {
        QVERIFY(rules(false));
        const QVariantMap codes =
            m_rules->property("transfers").value<QObject *>()->property("downloadKinds").toMap();
        const QMap<QString, QString> folders = {
            {QStringLiteral("file"), LocalPaths::receivedFilesFolder()},
            {QStringLiteral("img"), LocalPaths::receivedPicturesFolder()},
            {QStringLiteral("voice"), LocalPaths::voiceFolder()}};
        // QMap and QVariantMap keys come out sorted, so this checks that both sides hold exactly
        // the set file, img and voice.
        QCOMPARE(codes.keys(), folders.keys());
        DownLoadManager manager;
        for (const QString &kind : folders.keys()) {
            const QString code = codes.value(kind).toString();
            // Each scene code must equal the back end's code for the same kind, and the manager
            // must resolve that code to the matching folder.
            QCOMPARE(code, MessageKind::downloadCode(MessageKind::Type(MessageKind::type(kind))));
            QCOMPARE(manager.strGetFilePath(code), folders.value(kind));
        }
    }

    void safeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bare");
        // Both implementations keep only the last part after any '/' or '\', drop control
        // characters, trim white space (including the Unicode kinds), and give empty for ".", ".."
        // or a trailing separator; for example "../..txt" gives "..txt", while DEL is kept.
        QTest::newRow("plain") << "报告 v2.pdf"
                               << "报告 v2.pdf";
        QTest::newRow("path") << "/etc/passwd"
                              << "passwd";
        QTest::newRow("climbing") << "../../.bashrc"
                                  << ".bashrc";
        QTest::newRow("backslashes") << "..\\..\\win.ini"
                                     << "win.ini";
        QTest::newRow("mixed") << "a\\b/c\\d.txt"
                               << "d.txt";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot-dot") << "a/.."
                                 << "";
        QTest::newRow("ends in a slash") << "folder/"
                                         << "";
        QTest::newRow("dots in the name") << "../..txt"
                                          << "..txt";
        QTest::newRow("control characters") << QStringLiteral("a\nb\r\tc\x01.txt") << "abc.txt";
        QTest::newRow("delete stays") << QStringLiteral("a\x7f.txt") << QStringLiteral("a\x7f.txt");
        QTest::newRow("spaces around") << "  x.txt  "
                                       << "x.txt";
        QTest::newRow("spaces around dot-dot") << "a/ .. "
                                               << "";
        QTest::newRow("only controls") << QStringLiteral("\n\t") << "";
        QTest::newRow("other white space around")
            << QStringLiteral("\u00a0\u2028x y\u3000\u2029") << "x y";
        QTest::newRow("next line and byte order mark around")
            << QStringLiteral("\u0085x\ufeff") << "x";
    }
    void safeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, bare);
        QVERIFY(rules(false));
        // The same row is checked against the back end and against the scene, so the two
        // implementations cannot drift apart.
        QCOMPARE(SafeFileName::of(name), bare);
        QCOMPARE(call("safeFileName", name).toString(), bare);
    }

    // The back end hands the scene the sender's user id of a one-to-one
    // message; the scene reads the same out of a group member's nickname.
    void userIdOfNode_data()
    {
        QTest::addColumn<QString>("node");
        // Each row is the row name itself; the rows vary the id after "pq" with signs, a leading
        // zero, zero, the int limit and one past it, trailing letters, a missing organisation or
        // id, and no "pq" at all.
        for (const char *node :
             {"1pq25", "12pq9025", "1pq25pq3", "pq25", "1pq", "1pqabc", "1pq+25", "1pq025", "1pq-5",
              "1pq0", "1pq2147483647", "1pq2147483648", "1pq99999999999", "1pq25x", "room"})
            QTest::newRow(node) << QString::fromLatin1(node);
    }
    void userIdOfNode()
    {
        QFETCH(QString, node);
        QVERIFY(rules(false));
        // The back end's id sets what the scene must give: if it is 25 for "1pq25", the scene must
        // return "25"; any result of 0 or below means an empty string.
        const int id = AccountNode::userId(node);
        // The scene takes a message only from a sender above 0.
        QCOMPARE(call("userIdOf", node).toString(), id > 0 ? QString::number(id) : QString());
        QVariant made;
        // Builds a node from organisation "12" with the row text as the user, and compares the
        // result with AccountNode::of on the same pair.
        QMetaObject::invokeMethod(m_rules.get(), "node", Q_RETURN_ARG(QVariant, made),
                                  Q_ARG(QVariant, QStringLiteral("12")), Q_ARG(QVariant, node));
        QCOMPARE(made.toString(), AccountNode::of(QStringLiteral("12"), node));
    }
};

int main(int argc, char **argv)
{
    // Declared first so that the temporary home is in place before the application and the test
    // object are built, and is removed only after both are gone.
    TemporaryHome home;
    QApplication app(argc, argv);
    TestSceneRules test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scenerules.moc"
