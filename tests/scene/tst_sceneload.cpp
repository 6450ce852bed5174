// The scene as the program loads it, from beside the executable: it loads
// without a single QML warning, provides the functions the tray calls, and
// draws every page and kind of message, whether or not the back end's
// objects are published; what peers and servers say is shown as plain text,
// markup and all, and fetches nothing.
#include "httptestserver.h"
#include "im/receivedbody.h"
#include "sceneitems.h"
#include "scenetest.h"
#include "shell/startuptable.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

namespace {

const char *const trayFunctions[] = {"morvane()", "about()",     "switchUser()",
                                     "relogin()", "main_quit()", "trayIconTriggered()"};

// Markup in what a peer sent: rendered, it would underline.
const QString mark = QStringLiteral("<u>kiv-mark");

QString message(const QString &kind, const QString &data, const QString &uuid,
                const QString &name = QStringLiteral("李四<u>kiv-mark"))
{
    return QStringLiteral(
               R"({"data": %1, "name": "%4", "send_time": "1700000000", "type": "%2", "uuid": "%3"})")
        .arg(data, kind, uuid, name);
}

// The characters a rich text edit shows: markup it took is gone from them.
QString shownCharacters(QQuickItem *item)
{
    QString shown;
    if (item->inherits("QQuickTextEdit"))
        QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                  Q_ARG(int, item->property("length").toInt()));
    return shown;
}

// A text element showing `text` (which came from a peer or a server) must be
// plain text; a message whose web addresses are links is rich text made of
// escaped characters, and shows `literal` (the markup as typed) as it is.
void collectRichText(QQuickItem *item, const QString &text, const QString &literal,
                     QStringList *found, int *showing)
{
    if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
        (item->property("text").toString().contains(text) ||
         shownCharacters(item).contains(text))) {
        ++*showing;
        // Qt::PlainText; any other format renders markup (and fetches its pictures).
        if (item->property("textFormat").toInt() != Qt::PlainText &&
            !shownCharacters(item).contains(literal))
            *found << QStringLiteral("%1 (%2): %3")
                          .arg(QString::fromLatin1(item->metaObject()->className()),
                               item->parentItem()
                                   ? QString::fromLatin1(
                                         item->parentItem()->metaObject()->className())
                                   : QString(),
                               item->property("text").toString().left(120));
    }
    for (QQuickItem *child : item->childItems())
        collectRichText(child, text, literal, found, showing);
}

// The text elements of every shown window whose text holds `text` (which
// came from a peer or a server) and is not shown as plain text.
QStringList richTextShowing(const QString &text, int *showing = nullptr,
                            const QString &literal = QString())
{
    QStringList found;
    int count = 0;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible())
            collectRichText(quick->contentItem(), text, literal.isEmpty() ? text : literal, &found,
                            &count);
    }
    if (showing)
        *showing = count;
    return found;
}

// A QML string literal.
const QRegularExpression strings(QStringLiteral("\"(\\\\.|[^\"\\\\])*\""));

// A text element's own properties (`name: value`, the value's first line),
// for every Label, Text, TextEdit and TextArea of a QML file.
struct TextElement
{
    int line = 0;
    QString type;
    QMap<QString, QString> properties;
};

QList<TextElement> textElements(const QString &source)
{
    static const QRegularExpression opening(
        QStringLiteral("^\\s*(Label|Text|TextEdit|TextArea)\\s*\\{(.*)$"));
    static const QRegularExpression property(QStringLiteral("^\\s*([A-Za-z.]+)\\s*:\\s*(.*)$"));
    const QStringList lines = source.split(QLatin1Char('\n'));
    QList<TextElement> found;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch start = opening.match(lines[i]);
        if (!start.hasMatch())
            continue;
        TextElement element;
        element.line = i + 1;
        element.type = start.captured(1);
        // The element's own lines are those at depth one of its braces;
        // a one-line element separates them with ';'.
        int depth = 1;
        QString rest = start.captured(2);
        for (int j = i; depth > 0 && j < lines.size(); ++j) {
            const QString text = j == i ? rest : lines[j];
            const QString bare = QString(text).replace(strings, QStringLiteral("\"\""));
            const int before = depth;
            depth += bare.count(QLatin1Char('{')) - bare.count(QLatin1Char('}'));
            if (before != 1)
                continue;
            for (const QString &part : text.split(QLatin1Char(';'))) {
                const QRegularExpressionMatch name = property.match(part);
                if (name.hasMatch())
                    element.properties.insert(name.captured(1), name.captured(2).trimmed());
            }
        }
        found << element;
    }
    return found;
}

// True for a text made only of our own words: string literals, qsTr() of
// literals and the language switch.
bool isOwnText(const QString &binding)
{
    QString rest = QString(binding).replace(strings, QString());
    rest.remove(QRegularExpression(QStringLiteral("//.*$")));
    rest.remove(QStringLiteral("qsTr()"));
    rest.remove(QStringLiteral("language.tr"));
    rest.remove(QLatin1Char('+'));
    return rest.trimmed().isEmpty();
}

} // namespace

class TestSceneLoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QStringList m_warnings;

    QObject *load(bool published)
    {
        m_warnings.clear();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this,
                [this](const QList<QQmlError> &errors) {
                    for (const QQmlError &error : errors)
                        m_warnings << error.toString();
                });
        if (published)
            StartupTable::publish(m_engine->rootContext());
        m_engine->load(QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/main.qml")));
        return m_engine->rootObjects().value(0);
    }

private slots:
    void initTestCase() { StartupTable::registerTypes(); }

    void cleanup() { m_engine.reset(); }

    void loads_data()
    {
        QTest::addColumn<bool>("published");
        QTest::newRow("nothing published") << false;
        QTest::newRow("everything published") << true;
    }
    void loads()
    {
        QFETCH(bool, published);
        QObject *root = load(published);
        QVERIFY(root);
        QVERIFY(qobject_cast<QQuickWindow *>(root));
        for (const char *function : trayFunctions)
            QVERIFY2(root->metaObject()->indexOfMethod(function) >= 0, function);
        QTRY_VERIFY(qobject_cast<QQuickWindow *>(root)->isExposed());
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // Every text element of the scene states its format, and only our own
    // words may be shown in any other than plain text: an element added
    // later showing model data, a peer's or a server's words, must say
    // Text.PlainText or this fails.
    void everyTextElementIsPlainText()
    {
        QStringList faults;
        int checked = 0;
        QDirIterator files(QStringLiteral(KIV_APP_DIR "/qml"), {QStringLiteral("*.qml")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString name = QFileInfo(file.fileName()).fileName();
            for (const TextElement &element : textElements(QString::fromUtf8(file.readAll()))) {
                ++checked;
                const QString format = element.properties.value(QStringLiteral("textFormat"));
                const QString where =
                    QStringLiteral("%1:%2 %3").arg(name).arg(element.line).arg(element.type);
                if (format.isEmpty())
                    faults << where + QStringLiteral(" states no textFormat");
                else if (!format.contains(QStringLiteral(".PlainText")) &&
                         !isOwnText(element.properties.value(QStringLiteral("text"))))
                    faults << where + QStringLiteral(" shows outside text as ") + format;
            }
        }
        QVERIFY(checked >= 40);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Signed in (the state a completed sign-in leaves), every kind of message
    // arrives and its conversation opens; then the tray's switch of user.
    void drawsEveryPage_data() { loads_data(); }
    void drawsEveryPage()
    {
        QFETCH(bool, published);
        QObject *root = load(published);
        QVERIFY(root);
        QObject *session = root->property("session").value<QObject *>();
        QObject *messenger = root->property("messenger").value<QObject *>();
        QVERIFY(session && messenger);
        session->setProperty("serverAddress", QStringLiteral("http://127.0.0.1:9"));
        // History is kept per account: each row signs in as a user of its own.
        session->setProperty("userId", published ? QStringLiteral("8") : QStringLiteral("7"));
        session->setProperty("orgId", QStringLiteral("1"));
        session->setProperty("displayName", QStringLiteral("我"));
        session->setProperty("connected", true);
        session->setProperty("phase", QStringLiteral("signedIn"));

        QTRY_VERIFY(!messenger->property("colleaguesLoading").toBool());
        const QStringList bodies = {
            message(QStringLiteral("text"), QStringLiteral(R"("你好<u>kiv-mark")"),
                    QStringLiteral("m1")),
            message(QStringLiteral("file"),
                    QStringLiteral(R"({"url": "/f/1", "name": "a<u>kiv-mark.pdf", "size": 5000})"),
                    QStringLiteral("m2")),
            message(QStringLiteral("img"),
                    QStringLiteral(R"({"url": "/f/2", "name": "p.png", "size": 10, "height": 4})"),
                    QStringLiteral("m3")),
            message(QStringLiteral("voice"),
                    QStringLiteral(R"({"url": "/f/3", "name": "v.amr", "size": 10})"),
                    QStringLiteral("m4")),
            message(QStringLiteral("shaking"), QStringLiteral(R"("发送了一个窗口抖动")"),
                    QStringLiteral("m5")),
            QStringLiteral("callbackmsg/none"),
            QStringLiteral("not a chat body"),
        };
        // Handed over as chat hands them: read by the back end, into its
        // history (without the back end there is none to hand them to).
        auto *history = messenger->property("history").value<QObject *>();
        QCOMPARE(history != nullptr, published);
        QObject *inbox = history ? history->property("inbox").value<QObject *>() : nullptr;
        for (const QString &body : bodies)
            QVERIFY(!inbox ||
                    QMetaObject::invokeMethod(
                        inbox, "receive",
                        Q_ARG(ReceivedMessage, ReceivedBody::ofChat(body).message), Q_ARG(int, 25),
                        Q_ARG(QString, QStringLiteral("1pq25@localhost"))));

        QVariant window;
        QVERIFY(QMetaObject::invokeMethod(messenger, "openChat", Q_RETURN_ARG(QVariant, window),
                                          Q_ARG(QVariant, QStringLiteral("25"))));
        auto *chat = qobject_cast<QQuickWindow *>(window.value<QObject *>());
        QVERIFY(chat);
        QTRY_VERIFY(chat->isExposed());
        QObject *list = chat->property("messageList").value<QObject *>();
        QVERIFY(list);
        // Without the back end there is no history to keep them: the window
        // opens all the same.
        QTRY_COMPARE(list->property("count").toInt(), published ? 6 : 0);
        QTest::qWait(100); // a few frames of every bubble
        // Every text element showing what the peer sent shows it as plain text.
        int showing = 0;
        const QStringList rich = richTextShowing(mark, &showing);
        QVERIFY2(rich.isEmpty(), qPrintable(rich.join('\n')));
        // The text and the file's name, each once: a row builds only its own
        // kind's delegate (the sender shows the directory's name, and the
        // conversation list the latest message, which holds no mark).
        QVERIFY(showing >= (published ? 2 : 0));

        QVERIFY(QMetaObject::invokeMethod(root, "switchUser"));
        QCOMPARE(session->property("signedIn").toBool(), false);
        QTest::qWait(50);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // Markup in every text a peer or a server gives: the server's word at
    // sign-in, the user's name and signature, colleagues' names and
    // signatures, the directory's error, messages, senders, file names, a
    // picture kept elsewhere, group names, notices, the offered version.
    // Every page and component shows it as text, and nothing it names is
    // fetched.
    void peerAndServerMarkupStaysText()
    {
        HttpTestServer server;
        QVERIFY(server.listen());
        const QString markup = QStringLiteral("<img src=\"%1\"><b>kiv-markup</b>")
                                   .arg(server.url(QStringLiteral("/tracking.png")));
        QObject *root = load(true);
        QVERIFY(root);
        QQmlContext scope(qmlContext(root));
        scope.setContextProperty(QStringLiteral("markup"), markup);
        scope.setContextProperty(QStringLiteral("address"),
                                 server.url(QStringLiteral("/elsewhere.png")));
        const auto run = [&](const QString &script) {
            QQmlExpression expression(&scope, root, script);
            const QVariant result = expression.evaluate();
            if (expression.hasError())
                qWarning() << expression.error().toString();
            return result;
        };
        const auto body = [](const QJsonObject &fields) {
            return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
        };
        const auto showsAsText = [&](int atLeast) {
            QTest::qWait(300); // drawn, and any picture asked for
            int showing = 0;
            const QStringList rich =
                richTextShowing(QStringLiteral("kiv-markup"), &showing, markup);
            if (!rich.isEmpty())
                qWarning().noquote() << rich.join('\n');
            if (showing < atLeast)
                qWarning() << "shown" << showing << "times, expected" << atLeast;
            return rich.isEmpty() && showing >= atLeast && server.requests().isEmpty();
        };

        run(QStringLiteral("session.message = markup; session.failed = true"));
        QVERIFY(showsAsText(1));

        run(QStringLiteral(
            "session.serverAddress = 'http://127.0.0.1:9'; session.userId = '9'; session.orgId = "
            "'1';"
            "session.displayName = markup; session.signature = markup; session.connected = true;"
            "session.phase = 'signedIn'; messenger.colleaguesError = markup;"
            "mainPage.tabs.currentIndex = 1"));
        QVERIFY(showsAsText(3)); // name, signature, the directory's error

        run(QStringLiteral("messenger.colleaguesError = '';"
                           "messenger.colleagues.load(JSON.stringify({ colleagues: ["
                           "{ userId: '26', orgId: '1', name: markup, signature: markup },"
                           "{ userId: '27', orgId: '1', name: markup, signature: '' }] }))"));
        QTRY_COMPARE(run(QStringLiteral("messenger.colleagues.count")).toInt(), 2);
        QVERIFY(showsAsText(5));

        const QJsonObject text{{"type", "text"},
                               {"data", markup},
                               {"send_time", "1700000000"},
                               {"name", markup},
                               {"uuid", "t1"}};
        QJsonObject file = text;
        file["type"] = "file";
        file["data"] = QJsonObject{{"url", "/f/1"}, {"name", "kiv-markup<b>.pdf"}, {"size", 10}};
        file["uuid"] = "f1";
        QJsonObject picture = text;
        picture["type"] = "img";
        picture["data"] = QJsonObject{
            {"url", server.url(QStringLiteral("/elsewhere.png"))}, {"name", "p.png"}, {"size", 10}};
        picture["uuid"] = "p1";
        const QString room = QStringLiteral("g1@conference.localhost");
        const QString from = room + QStringLiteral("/1pq26/1pq9@localhost/r/");
        QJsonObject group{{"type", "text"}, {"data", markup}, {"send_time", "1700000000"},
                          {"uuid", "g1"},   {"name", markup}, {"groupname", markup}};
        QJsonObject notice = group;
        notice["type"] = "groupgeneral";
        notice["uuid"] = "g2";
        // What comes before the directory waits for it.
        QTRY_VERIFY(!run(QStringLiteral("messenger.colleaguesLoading")).toBool());
        // Handed over as chat and rooms hand them: read by the back end.
        for (const QJsonObject &one : {text, file, picture}) {
            scope.setContextProperty(QStringLiteral("message"),
                                     QVariant::fromValue(ReceivedBody::ofChat(body(one)).message));
            run(QStringLiteral("messenger.history.inbox.receive(message, 26, '1pq26@localhost')"));
        }
        for (const QJsonObject &one : {group, notice}) {
            const QString name = from + one["uuid"].toString();
            scope.setContextProperty(
                QStringLiteral("message"),
                ReceivedBody::ofRoom(body(one), name, QStringLiteral("1pq9")).toMap());
            scope.setContextProperty(QStringLiteral("name"), name);
            run(QStringLiteral("groups.received(message, name, '1pq26@localhost')"));
        }
        run(QStringLiteral("mainPage.tabs.currentIndex = 0;"
                           "mainPage.updateNotice.offeredVersion = markup;"
                           "mainPage.updateNotice.packageUrl = 'http://127.0.0.1:9/p'"));
        QVERIFY(showsAsText(6)); // conversations' names and summaries, the version twice

        auto *chat = qobject_cast<QQuickWindow *>(
            run(QStringLiteral("messenger.openChat('26')")).value<QObject *>());
        QVERIFY(chat);
        QTRY_VERIFY(chat->isExposed());
        run(QStringLiteral("messenger.notice('26', markup)"));
        auto *groupWindow = qobject_cast<QQuickWindow *>(
            run(QStringLiteral("groups.openGroup('%1')").arg(room)).value<QObject *>());
        QVERIFY(groupWindow);
        QTRY_VERIFY(groupWindow->isExposed());
        QObject *tools = groupWindow->findChild<QObject *>(QStringLiteral("groupTools"));
        QVERIFY(tools);
        QObject *invite = tools->property("inviteDialog").value<QObject *>();
        QVERIFY(invite && QMetaObject::invokeMethod(invite, "open"));
        // Header, sender, text, file name and notice of the chat; the group's
        // name, sender, text and notice; two names to invite.
        QVERIFY(showsAsText(14));
        // The picture kept elsewhere is offered by its address, not fetched.
        QQuickItem *offsite = findItem(chat->contentItem(), QStringLiteral("offsite-p1"));
        QVERIFY(offsite);
        QTRY_VERIFY(offsite->property("visible").toBool());
        QCOMPARE(offsite->property("text").toString(),
                 server.url(QStringLiteral("/elsewhere.png")));
        QVERIFY(server.requests().isEmpty());
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
        chat->close();
        groupWindow->close();
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    chooseOpenGlRenderer();
    TestSceneLoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sceneload.moc"
