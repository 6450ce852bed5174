// Generated and mutated message bodies and server replies, seeded and
// bounded in count and time, through the back end's receive path and body
// reader, the scene's reply parsers and its conversations: nothing crashes or
// throws, and every body is shown (as the message it is, or as text) or
// dropped with a log line.
// The seed is printed; KIV_FUZZ_SEED repeats a run.
#include "im/chatbody.h"
#include "im/messaging.h"
#include "im/receivedbody.h"
#include "im/roomextensions.h"
#include "im/roominvitation.h"
#include "im/singlechat.h"
#include "im/stanzasizeguard.h"
#include "openglscene.h"
#include "shell/startuptable.h"
#include "store/chathistory.h"
#include "store/inbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QtTest>

#include <gloox/message.h>

#include <random>

namespace {

// How long each part may run, and how many inputs it gets at most.
constexpr qint64 partMilliseconds = 15000;
// A part stops at its input cap or at partMilliseconds, whichever comes first. The scene part has
// the smallest cap.
constexpr int parserInputs = 4000;
constexpr int receiveInputs = 4000;
constexpr int sceneInputs = 300;
constexpr int streamInputs = 2000;
constexpr int invitationInputs = 2000;

// The ampersand is replaced first, so the entities added for the other four characters are not
// escaped again. For example, "a<b&" becomes "a&lt;b&amp;".
QString xmlEscaped(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('\''), QStringLiteral("&apos;"))
        .replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}

// Log lines counted while a part runs: "dropped with a log line" is checked by them.
int logLines = 0;
// The handler that was installed before countingHandler. Fatal and info messages still reach it,
// and so does every message when KIV_FUZZ_VERBOSE is set. Info carries the seed and the counts.
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Every message is counted, including the ones passed on. Parts compare the count before and
    // after a call to prove that a drop was logged.
    ++logLines;
    if (type == QtFatalMsg || type == QtInfoMsg || qEnvironmentVariableIsSet("KIV_FUZZ_VERBOSE"))
        previousHandler(type, context, text);
}

// Wraps a seeded mt19937, so the same seed always gives the same sequence of draws. Each part
// builds its own Generator, and each part's inputs depend only on its seed.
class Generator
{
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    // Returns a value from 0 to n - 1. n must be at least 1, which holds for every caller here
    // because every list used is non-empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    // Draws 0 to 99 and is true below percent. For example, chance(30) is true for 30 of the 100
    // values.
    bool chance(int percent) { return below(100) < percent; }

    QString pick(const QStringList &list) { return list.at(below(list.size())); }

    // A string a peer might send: ordinary words, or something meant to hurt.
    QString text()
    {
        static const QStringList words = {
            QStringLiteral("你好"),
            QStringLiteral("report.pdf"),
            QStringLiteral(""),
            QStringLiteral("\"quoted\""),
            QStringLiteral("back\\slash"),
            QStringLiteral("line\r\nbreak"),
            QStringLiteral("../../../../.config/autostart/x.desktop"),
            QStringLiteral("<img src=\"http://127.0.0.1:1/t.png\"><b>b</b>"),
            QStringLiteral("callbackmsg/"),
            QStringLiteral("开始保存到共享内存账号: evil/x"),
            QString(QChar(0)),
            QStringLiteral("\u202e\u2028\ufeff"),
            QStringLiteral("%1%2"),
            QString(3000, QLatin1Char('a')),
        };
        // In 30 of 100 calls, a number below 100000 is appended. For example, "report.pdf" can
        // become "report.pdf4711".
        return pick(words) + (chance(30) ? QString::number(below(100000)) : QString());
    }

    // A well-formed body of any kind, one-to-one or group.
    QString body(bool group, int serial)
    {
        // Kinds 1 to 3 get a JSON file description as their data. Every other kind, including
        // kinds a reader may not know, keeps plain text.
        const int type = below(7) - (chance(10) ? 1 : 0); // -1 .. 5, unknown kinds included
        QString data = text();
        if (type >= 1 && type <= 3) {
            // The url sometimes has a server-like "/f/" prefix. The size is a number below 2^30 in
            // 80 of 100 cases and text otherwise. A height is added half the time.
            QJsonObject file{
                {"url", chance(50) ? QStringLiteral("/f/") + text() : text()},
                {"name", text()},
                {"size", chance(80) ? QJsonValue(below(1 << 30)) : QJsonValue(text())}};
            if (chance(50))
                file["height"] = below(5000);
            data = QString::fromUtf8(QJsonDocument(file).toJson(QJsonDocument::Compact));
        }
        // Most uuids are "fz-" plus the serial, unique within a part. The rest are random text, so
        // empty and repeated uuids also occur.
        const QString uuid = chance(90) ? QStringLiteral("fz-%1").arg(serial) : text();
        if (group)
            return ChatBody::group(type, data, below(2000000000), uuid, text(), text());
        return ChatBody::single(type, data, below(2000000000), text(), uuid);
    }

    // An OA reply of any of the server's kinds.
    QString reply()
    {
        // One template for each kind of server reply. mutate() then damages it, so parsers see
        // both near-valid and broken JSON.
        static const QStringList templates = {
            QStringLiteral(
                R"({"flag":true,"sessionId":"S1","user":{"userId":"25","orgId":"1","name":"N","signature":"s"}})"),
            QStringLiteral(R"({"status":"error","error":"bad_credentials","msg":"m"})"),
            QStringLiteral(
                R"({"colleagues":[{"userId":"26","orgId":"1","name":"A","signature":""},{"userId":"x"}]})"),
            QStringLiteral(
                R"({"conversations":[{"userId":"26","orgId":"1","name":"A","last_content":"e4bda0","last_time":1700000000}]})"),
            QStringLiteral(
                R"({"status":"ok","url":"/files/1/a.txt","file_size":3,"file_height":4})"),
            QStringLiteral(R"({"user":{"userId":"25","signature":"s"}})"),
            QStringLiteral(
                R"({"msg":"ok","object":{"softVersionPCNO":"2099.1.1","pcfilePath":"/p.deb"}})"),
        };
        return mutate(pick(templates));
    }

    // Makes up to four edits, stopping early once the string is empty. Each edit picks a position
    // from 0 to size and then inserts a token, deletes 1 to 16 characters, replaces one character,
    // copies a 1 to 32 character piece of the string back into it, or truncates there. For
    // example, truncating "abc" at 1 leaves "a".
    QString mutate(QString s)
    {
        static const QStringList tokens = {
            QStringLiteral("\""),
            QStringLiteral("\\"),
            QStringLiteral("{"),
            QStringLiteral("}"),
            QStringLiteral("["),
            QStringLiteral("]"),
            QStringLiteral(":"),
            QStringLiteral(","),
            QStringLiteral("null"),
            QStringLiteral("true"),
            QStringLiteral("1e999"),
            QStringLiteral("-0"),
            QStringLiteral("\"uuid\":"),
            QStringLiteral("\"type\":\"img\""),
            QStringLiteral("\"data\":{}"),
            QStringLiteral("../../"),
            QStringLiteral("\\u0000"),
            QStringLiteral("\r\n"),
            QStringLiteral("callbackmsg/"),
            QString(64, QLatin1Char('[')),
            QStringLiteral("<b>"),
            QStringLiteral("\"__proto__\":{}"),
            QStringLiteral("\"constructor\":1"),
        };
        const int rounds = below(5);
        for (int i = 0; i < rounds && !s.isEmpty(); ++i) {
            const int at = below(s.size() + 1);
            switch (below(5)) {
            case 0:
                s.insert(at, pick(tokens));
                break;
            case 1:
                s.remove(at, below(16) + 1);
                break;
            case 2:
                // The position can equal the size, and there is no character there to replace.
                // Replacement code units stay below 0x3000, which is under the surrogate range, so
                // no lone surrogate halves are produced.
                if (at < s.size())
                    s[at] = QChar(ushort(below(0x3000)));
                break;
            case 3:
                s.insert(at, s.mid(below(s.size()), below(32) + 1));
                break;
            default:
                s.truncate(at);
            }
        }
        return s;
    }

private:
    std::mt19937 m_random;
};

// What is wrong with a message the reader gave, for the scene: "" when
// nothing is (a kind it knows, text, a name that stays in its folder, the
// body itself for a room's body that is no message).
QString unfit(const QVariantMap &message, const QString &body, bool room)
{
    // Some kinds depend on the chat: shaking and receipt are allowed only one-to-one, and
    // groupgeneral only in a room.
    static const QStringList kinds = {QStringLiteral("text"),        QStringLiteral("file"),
                                      QStringLiteral("img"),         QStringLiteral("voice"),
                                      QStringLiteral("shaking"),     QStringLiteral("receipt"),
                                      QStringLiteral("groupgeneral")};
    const QString kind = message.value(QStringLiteral("kind")).toString();
    if (!kinds.contains(kind) || (room && (kind == "shaking" || kind == "receipt")) ||
        (!room && kind == "groupgeneral"))
        return QStringLiteral("kind ") + kind;
    // The text must be held as a QVariant string, even when it is empty.
    if (message.value(QStringLiteral("text")).type() != QVariant::String)
        return QStringLiteral("text not a string");
    const QString name = message.value(QStringLiteral("fileName")).toString();
    // A file name with a path separator, or one that is "." or "..", could leave its folder, so
    // each of these is reported.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("name ") + name;
    // A missing voiceTime reads as 0 and passes. Only values outside 0 to 3600 are reported.
    const int voice = message.value(QStringLiteral("voiceTime")).toInt();
    if (voice < 0 || voice > 3600)
        return QStringLiteral("voice time %1").arg(voice);
    const QStringList whole = {QStringLiteral("not JSON"), QStringLiteral("not a JSON object"),
                               QStringLiteral("not a group message")};
    const QString problem = message.value(QStringLiteral("problem")).toString();
    // When the reader reports that a room body is not usable as a whole, the scene must get the
    // body itself as the text, so the body is still shown as text.
    if (room && whole.contains(problem) && message.value(QStringLiteral("text")) != body)
        return QStringLiteral("group text ") + problem;
    return QString();
}

quint32 seedOfThisRun()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("KIV_FUZZ_SEED").toUInt(&ok);
    // An unset or non-numeric KIV_FUZZ_SEED falls back to a fixed seed, so even a plain run
    // repeats.
    return ok ? seed : 20261207u;
}

} // namespace

class TestFuzzBodies : public QObject
{
    Q_OBJECT

    quint32 m_seed = seedOfThisRun();

private slots:
    void initTestCase()
    {
        qInfo() << "seed" << m_seed << "(KIV_FUZZ_SEED repeats it)";
        StartupTable::registerTypes();
        // Counting starts only after the types are registered. cleanupTestCase puts the previous
        // handler back.
        previousHandler = qInstallMessageHandler(countingHandler);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // The back end's one-to-one receive path: what reaches the scene is a
    // message it can show; what does not is logged.
    void receivePath()
    {
        Generator generate(m_seed);
        SingleChat *chat = SingleChat::getInstance();
        QList<QVariantMap> toScene;
        // A direct connection runs the lambda during the emission, so toScene is filled before the
        // checks that read it.
        const QMetaObject::Connection connection = connect(
            chat, &SingleChat::singleMessage, this,
            [&toScene](const ReceivedMessage &message) { toScene << message.toMap(); },
            Qt::DirectConnection);
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        for (; count < receiveInputs && clock.elapsed() < partMilliseconds; ++count) {
            // In 10 of 100 inputs the body starts with the "callbackmsg/" prefix. Every other
            // input is a mutated one-to-one body.
            const QString body = generate.chance(10)
                                     ? QStringLiteral("callbackmsg/") + generate.text()
                                     : generate.mutate(generate.body(false, count));
            gloox::Message message(gloox::Message::Chat, gloox::JID("1pq9@localhost/r"),
                                   body.toStdString());
            message.setFrom(gloox::JID("1pq25@localhost/r"));
            const int logged = logLines;
            toScene.clear();
            // The message goes straight into handleMessage with a null session, from "1pq25" to
            // "1pq9".
            chat->handleMessage(message, nullptr);
            // What the chat hands on reaches the scene with the next turn of the loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            // When nothing reaches the scene, a log line must have been written, and the reader on
            // its own must also reject the body. This ties every drop to the reader's verdict.
            if (toScene.isEmpty()) {
                QVERIFY2(logLines > logged,
                         qPrintable(QStringLiteral("dropped in silence: ") + body));
                QVERIFY2(!ReceivedBody::ofChat(QString::fromStdString(message.body())).acceptable,
                         qPrintable(body));
                continue;
            }
            // An accepted stanza reaches the scene exactly once, and what arrives must pass the
            // one-to-one checks in unfit().
            QCOMPARE(toScene.size(), 1);
            const QString sent = QString::fromStdString(message.body());
            const QString problem = unfit(toScene.first(), sent, false);
            QVERIFY2(problem.isEmpty(), qPrintable(problem + ": " + sent));
        }
        disconnect(connection);
        qInfo() << count << "bodies through the receive path in" << clock.elapsed() << "ms";
    }

    // Generated streams of stanzas (messages, room invitations of both kinds,
    // comments, CDATA, quotes holding markup), split anywhere, through the
    // stanza guard: a stream is stopped exactly when one of its stanzas is
    // beyond the limit.
    void stanzaShapes()
    {
        Generator generate(m_seed);
        // The limit is counted in bytes, as the UTF-8 size of a stanza. The stream header is not
        // counted against it.
        const std::size_t limit = 2048;
        const QString header =
            QStringLiteral("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                           "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>");
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        for (; count < streamInputs && clock.elapsed() < partMilliseconds; ++count) {
            QString stream = header;
            bool oversized = false;
            // Counts down from a value between 0 and 5, inclusive, so every stream holds 1 to 6
            // stanzas.
            for (int n = generate.below(6); n >= 0; --n) {
                const QString text = xmlEscaped(generate.text());
                QString stanza;
                switch (generate.below(5)) {
                case 0:
                    // The attribute values contain "/>" and "</x>", which a scanner that ignores
                    // quotes would take for tag ends.
                    stanza = QStringLiteral("<message from='1pq9@localhost/r' a='/>' b=\"</x>\">"
                                            "<body>%1</body></message>")
                                 .arg(text);
                    break;
                case 1:
                    stanza = QStringLiteral("<message from='1700@conference.localhost'><x "
                                            "xmlns='http://jabber.org/protocol/muc#user'><invite "
                                            "from='%1'><reason>%1</reason></invite></x></message>")
                                 .arg(text);
                    break;
                case 2:
                    stanza = QStringLiteral("<message from='%1@localhost'><x "
                                            "xmlns='jabber:x:conference' jid='%1'/></message>")
                                 .arg(text);
                    break;
                case 3:
                    // The comment and the CDATA section both hold closing tags. "--" is removed
                    // from the text because it may not appear inside an XML comment.
                    stanza = QStringLiteral("<message><!-- </message> %1 --><body><![CDATA[</body>"
                                            "</message>]]></body></message>")
                                 .arg(QString(text).remove(QStringLiteral("--")));
                    break;
                default:
                    stanza = QStringLiteral("<iq type='result' id='%1'/>").arg(count);
                    break;
                }
                // In 10 of 100 stanzas, limit plus 0 to 3999 'x' characters are inserted before
                // the last '<', inside the stanza, so the stanza is certainly over the limit.
                if (generate.chance(10)) {
                    stanza.insert(stanza.lastIndexOf(QLatin1Char('<')),
                                  QString(int(limit) + generate.below(4000), QLatin1Char('x')));
                    oversized = true;
                }
                // A stanza can also go over the limit without padding. For example, one quoted
                // text of 3000 'a' characters makes a body longer than 2048 bytes.
                oversized = oversized || std::size_t(stanza.toUtf8().size()) > limit;
                stream += stanza;
            }
            const std::string data = stream.toStdString();
            StanzaSizeGuard guard(limit);
            bool passed = true;
            // The stream is fed in pieces of 1 to 300 bytes, and substr shortens the last piece.
            // take() still runs for every piece, and once any piece fails, passed stays false.
            for (std::size_t at = 0; at < data.size();) {
                const std::size_t piece = std::size_t(1 + generate.below(300));
                passed = guard.take(data.substr(at, piece)) && passed;
                at += piece;
            }
            // Expects the stream to have passed only when no stanza was over the limit.
            QVERIFY2(passed == !oversized, qPrintable(stream.left(300)));
        }
        qInfo() << count << "streams through the stanza guard in" << clock.elapsed() << "ms";
    }

    // Generated direct invitations from every kind of sender to every kind of
    // address: one reaches the scene only from a person of the account's
    // domain and for a room of its conference service; the rest are dropped
    // with a log line, and none reaches chat.
    void invitationShapes()
    {
        Messaging::connectParts();
        Generator generate(m_seed);
        SingleChat *chat = SingleChat::getInstance();
        QStringList reported;
        QList<QVariantMap> toScene;
        const QMetaObject::Connection invitations = connect(
            RoomInvitation::getInstance(), &RoomInvitation::roomInvitation, this,
            [&reported](const QString &room, const QString &) { reported << room; },
            Qt::DirectConnection);
        const QMetaObject::Connection messages = connect(
            chat, &SingleChat::singleMessage, this,
            [&toScene](const ReceivedMessage &message) { toScene << message.toMap(); },
            Qt::DirectConnection);
        // The senders include people of the account's domain, a person of another domain, a room
        // occupant, a bare domain, and usernames with "pq" in unusual places.
        const QStringList senders = {"1pq25@localhost/r",           "2pq7@localhost",
                                     "stranger@localhost/x",        "1pq25@evil.example",
                                     "9@conference.localhost/nick", "localhost",
                                     "1pq25pq1@localhost/r"};
        const QStringList rooms = {"1700@conference.localhost", "1pq99@localhost",
                                   "1@conference.evil.example", "1700@conference.localhost/nick",
                                   "conference.localhost",      "",
                                   "1700@CONFERENCE.localhost"};
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        for (; count < invitationInputs && clock.elapsed() < partMilliseconds; ++count) {
            const QString from = generate.pick(senders);
            const QString room =
                generate.chance(20) ? generate.mutate(generate.pick(rooms)) : generate.pick(rooms);
            gloox::Message message(gloox::Message::Normal, gloox::JID("1pq9@localhost/r"),
                                   generate.text().toStdString());
            message.setFrom(gloox::JID(from.toStdString()));
            // The conference tag is built by hand and read into a DirectInvitation. The message
            // then gets a clone of that invitation as an extension.
            auto *tag = new gloox::Tag("x", "xmlns", "jabber:x:conference");
            tag->addAttribute("jid", room.toStdString());
            const DirectInvitation invitation(tag);
            delete tag;
            message.addExtension(invitation.clone());
            reported.clear();
            toScene.clear();
            const int logged = logLines;
            chat->handleMessage(message, nullptr);
            // Whatever an invitation carries as its body, it must never reach the scene as a chat
            // message.
            QVERIFY2(toScene.isEmpty(), qPrintable(from + " " + room));
            const gloox::JID sender(from.toStdString());
            const bool good =
                RoomInvitation::isConferenceRoom(gloox::JID(room.toStdString())) &&
                QString::fromStdString(sender.username()).contains(QLatin1String("pq")) &&
                QString::fromStdString(sender.server()) == QLatin1String("localhost");
            QCOMPARE(reported.size(), good ? 1 : 0);
            // Every invitation is logged, whether it is reported or dropped.
            QVERIFY2(logLines > logged, qPrintable(from + " " + room));
        }
        disconnect(invitations);
        disconnect(messages);
        qInfo() << count << "invitations in" << clock.elapsed() << "ms";
    }

    // The back end's body reader on its own: what it gives is what the scene
    // may use, for one-to-one and room bodies alike.
    void bodyReader()
    {
        Generator generate(m_seed + 1);
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        for (; count < parserInputs && clock.elapsed() < partMilliseconds; ++count) {
            const QString body = generate.mutate(generate.body(generate.chance(50), count));
            // The occupant name is mutated as well, so the room reader also sees malformed
            // senders.
            const QString name = generate.mutate(
                QStringLiteral("r@conference.localhost/1pq26/1pq9@localhost/res/id%1").arg(count));
            // Each body is read twice: once as one-to-one and once as a room body. Each result is
            // checked against its own rules.
            QString problem = unfit(ReceivedBody::ofChat(body).toMap(), body, false);
            QVERIFY2(problem.isEmpty(), qPrintable(problem + ": " + body));
            problem =
                unfit(ReceivedBody::ofRoom(body, name, QStringLiteral("1pq9")).toMap(), body, true);
            QVERIFY2(problem.isEmpty(), qPrintable(problem + ": " + body));
        }
        qInfo() << count << "bodies through the reader in" << clock.elapsed() << "ms";
    }

    // The scene's reply parsers on their own: nothing throws.
    void sceneParsers()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Each reply goes through all five parsers in one call. The conversations parser gets an
        // identity function as its hex decoder. The base URL makes the relative js import resolve
        // inside the application's qml folder.
        component.setData(R"(
            import QtQuick 2.12
            import "js/OaReply.js" as OaReply
            QtObject {
                function replies(text) {
                    OaReply.signIn(text);
                    OaReply.colleagues(text);
                    OaReply.conversations(text, function (hex) { return hex; });
                    OaReply.upload(text);
                    OaReply.signature(text);
                    return "";
                }
            })",
                          QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/fuzz.qml")));
        std::unique_ptr<QObject> parsers(component.create());
        // errorString() explains why the component failed to load, for example a missing
        // OaReply.js.
        QVERIFY2(parsers, qPrintable(component.errorString()));

        Generator generate(m_seed + 1);
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        for (; count < parserInputs && clock.elapsed() < partMilliseconds; ++count) {
            QVariant problem;
            const QString reply = generate.reply();
            // invokeMethod must succeed for every reply, so a parser that throws makes the part
            // fail, with the reply printed.
            QVERIFY2(QMetaObject::invokeMethod(parsers.get(), "replies",
                                               Q_RETURN_ARG(QVariant, problem),
                                               Q_ARG(QVariant, reply)),
                     qPrintable(reply));
        }
        qInfo() << count << "replies through the parsers in" << clock.elapsed() << "ms";
    }

    // The whole scene signed in: every one-to-one and group body becomes a
    // message of its conversation, or is dropped with a log line.
    void sceneConversations()
    {
        QQmlApplicationEngine engine;
        QStringList errors;
        // QML warnings are collected and must stay empty after every body.
        connect(&engine, &QQmlEngine::warnings, this, [&errors](const QList<QQmlError> &list) {
            for (const QQmlError &error : list)
                errors << error.toString();
        });
        // The history the conversations keep, the back end's only part here.
        ChatHistory history;
        engine.rootContext()->setContextProperty(QStringLiteral("chatHistory"), &history);
        engine.load(QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/main.qml")));
        QObject *root = engine.rootObjects().value(0);
        QVERIFY(root);
        QObject *session = root->property("session").value<QObject *>();
        QObject *messenger = root->property("messenger").value<QObject *>();
        QObject *groups = root->property("groups").value<QObject *>();
        QObject *inbox = history.inbox();
        // These properties put the session in the signed-in state without contacting any server.
        session->setProperty("serverAddress", QStringLiteral("http://127.0.0.1:9"));
        session->setProperty("userId", QStringLiteral("9"));
        session->setProperty("orgId", QStringLiteral("1"));
        session->setProperty("displayName", QStringLiteral("我"));
        session->setProperty("connected", true);
        session->setProperty("phase", QStringLiteral("signedIn"));
        const QString room = QStringLiteral("fz@conference.localhost");
        // What comes before the directory waits for it.
        QTRY_VERIFY(!messenger->property("colleaguesLoading").toBool());
        // Returns how many rows the conversation with the peer has, read from the model that
        // messenger.modelFor gives, after flushing the history.
        const auto rows = [messenger, &history](const QString &peer) {
            // What was handed over so far is in the lists.
            history.flush();
            QVariant model;
            QMetaObject::invokeMethod(messenger, "modelFor", Q_RETURN_ARG(QVariant, model),
                                      Q_ARG(QVariant, peer));
            return model.value<QObject *>()->property("count").toInt();
        };

        // The scene part uses its own seed offset, so its inputs differ from the other parts.
        Generator generate(m_seed + 2);
        QSet<QString> uuids;
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        for (; count < sceneInputs && clock.elapsed() < partMilliseconds; ++count) {
            const bool group = generate.chance(50);
            const QString body = generate.mutate(generate.body(group, count));
            const QString peer = group ? room : QStringLiteral("25");
            const int before = rows(peer);
            const int logged = logLines;
            // Read as chat and rooms read them; what they drop never reaches the scene.
            const QString name = room + QStringLiteral("/1pq26/1pq9@localhost/res/id%1").arg(count);
            const ReceivedBody read = group
                                          ? ReceivedBody::ofRoom(body, name, QStringLiteral("1pq9"))
                                          : ReceivedBody::ofChat(body);
            // A body the reader rejects is skipped, the same way chat and rooms never hand such
            // bodies on.
            if (!read.acceptable)
                continue;
            // Room messages go to groups.received as a map, with the occupant name and the sender
            // JID. One-to-one messages go to inbox.receive as a ReceivedMessage from user 25.
            const bool called =
                group
                    ? QMetaObject::invokeMethod(groups, "received", Q_ARG(QVariant, read.toMap()),
                                                Q_ARG(QVariant, name),
                                                Q_ARG(QVariant, QStringLiteral("1pq26@localhost")))
                    : QMetaObject::invokeMethod(
                          inbox, "receive", Q_ARG(ReceivedMessage, read.message), Q_ARG(int, 25),
                          Q_ARG(QString, QStringLiteral("1pq25@localhost")));
            QVERIFY(called);
            const QString uuid = read.message.uuid;
            // A repeated uuid or a receipt may add no row. Any other body must add exactly one row
            // or write a log line.
            const bool again = !uuid.isEmpty() && uuids.contains(uuid);
            uuids.insert(uuid);
            const bool receipt = read.message.kind == QLatin1String("receipt");
            QVERIFY2(rows(peer) == before + 1 || logLines > logged || again || receipt,
                     qPrintable(QStringLiteral("neither shown nor logged: ") + body));
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        }
        qInfo() << count << "bodies through the scene in" << clock.elapsed() << "ms";
        // Switching the user at the end leaves the signed-in scene before the engine is destroyed.
        QMetaObject::invokeMethod(root, "switchUser");
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // chooseOpenGlRenderer runs after the QApplication exists and before the test object is run.
    chooseOpenGlRenderer();
    TestFuzzBodies test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fuzzbodies.moc"
