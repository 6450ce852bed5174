// One-to-one messages from the receive worker into the history: who sent
// each, its receipt, its row, and what the scene hears once they are stored.
#include "store/chathistory.h"
#include "store/colleaguedirectory.h"
#include "store/inbox.h"
#include "store/messagemodel.h"
#include "store/messagestore.h"

#include <QtTest>

namespace {

// A body as the receive worker reads it.
ReceivedMessage body(const QString &uuid, const QString &kind = QStringLiteral("text"),
                     const QString &text = QStringLiteral("你好"))
{
    ReceivedMessage message;
    message.kind = kind;
    message.text = text;
    message.uuid = uuid;
    message.sendTime = 1700000000.0;
    return message;
}

ReceivedMessage receipt(const QString &uuid)
{
    ReceivedMessage message;
    message.kind = QStringLiteral("receipt");
    message.receipt = uuid;
    return message;
}

// The conversations an arrival names, as "peer xcount".
QStringList conversationsOf(const QList<QVariant> &arrival)
{
    QStringList named;
    for (const QVariant &c : arrival.at(0).toList())
        named << QStringLiteral("%1 x%2").arg(c.toMap().value("peerId").toString(),
                                              c.toMap().value("count").toString());
    return named;
}

} // namespace

class TestInbox : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        static int account = 0;
        m_history.reset(new ChatHistory);
        m_directory.reset(new ColleagueDirectory);
        m_history->setDirectory(m_directory.get());
        m_account = QStringLiteral("inbox-%1").arg(++account);
        QVERIFY(m_history->open(m_account));
        inbox()->setOwnOrg(QStringLiteral("1"));
    }

    void cleanup()
    {
        m_history.reset();
        m_directory.reset();
    }

    // The colleague is the directory's user at the very address of his
    // organisation; anyone else is a stranger, by his bare address, and
    // gets no receipt. Without any directory, the user's own organisation
    // has to do.
    void sendersAreToldApart_data()
    {
        QTest::addColumn<bool>("withDirectory");
        QTest::addColumn<int>("gid");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("peer"); // "" for nobody

        QTest::newRow("colleague") << true << 25 << "1pq25@localhost/pc"
                                   << "25";
        QTest::newRow("colleague, address in capitals") << true << 25 << "1PQ25@LocalHost/pc"
                                                        << "25";
        QTest::newRow("his id in another organisation") << true << 25 << "7pq25@localhost/pc"
                                                        << "7pq25@localhost";
        QTest::newRow("an id the directory lacks") << true << 99 << "1pq99@localhost"
                                                   << "1pq99@localhost";
        QTest::newRow("not of a colleague's shape") << true << 0 << "mallory@evil.example/x"
                                                    << "mallory@evil.example";
        QTest::newRow("no directory, own organisation") << false << 99 << "1pq99@localhost"
                                                        << "99";
        QTest::newRow("no directory, another organisation") << false << 99 << "2pq99@localhost"
                                                            << "2pq99@localhost";
        QTest::newRow("no address") << true << 0 << ""
                                    << "";
    }

    void sendersAreToldApart()
    {
        QFETCH(bool, withDirectory);
        QFETCH(int, gid);
        QFETCH(QString, from);
        QFETCH(QString, peer);
        if (withDirectory)
            loadDirectory();
        QSignalSpy acknowledged(inbox(), &Inbox::acknowledge);
        QSignalSpy arrived(inbox(), &Inbox::arrived);
        inbox()->receive(body(QStringLiteral("u-1")), gid, from);
        QVERIFY(m_history->flush());
        if (peer.isEmpty()) {
            QCOMPARE(arrived.count(), 0);
            QVERIFY(m_history->find(QStringLiteral("u-1")).isEmpty());
            return;
        }
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(conversationsOf(arrived.at(0)), QStringList{peer + QStringLiteral(" x1")});
        const QVariantMap kept = m_history->find(QStringLiteral("u-1"));
        QCOMPARE(kept.value("peerId").toString(), peer);
        QCOMPARE(kept.value("unread").toBool(), true);
        const bool colleague = !peer.contains(QLatin1Char('@'));
        QCOMPARE(acknowledged.count(), colleague ? 1 : 0);
        if (colleague)
            QCOMPARE(acknowledged.at(0),
                     (QVariantList{from.section(QLatin1Char('/'), 0, 0).toLower(), "u-1"}));
        // Named by the directory, or by his address as no colleague, whatever the body says.
        QCOMPARE(kept.value("sender").toString(),
                 peer == QLatin1String("25") ? QStringLiteral("张三")
                 : colleague                 ? QStringLiteral("用户%1").arg(peer)
                                             : QStringLiteral("%1（非同事）").arg(peer));
    }

    // A message that comes again (the server sends it anew, or twice in one
    // go) is kept once and announced once; its receipt goes every time.
    void aMessageComesOnce()
    {
        loadDirectory();
        QSignalSpy acknowledged(inbox(), &Inbox::acknowledge);
        QSignalSpy arrived(inbox(), &Inbox::arrived);
        inbox()->receive(body(QStringLiteral("d-1")), 25, QStringLiteral("1pq25@localhost"));
        QVERIFY(m_history->flush());
        inbox()->setHolding(true); // the next ones in one batch
        for (const char *uuid : {"d-1", "d-2", "d-2", "d-1", "d-3"})
            inbox()->receive(body(QString::fromLatin1(uuid)), 25,
                             QStringLiteral("1pq25@localhost"));
        inbox()->setHolding(false);
        QVERIFY(m_history->flush());
        QCOMPARE(acknowledged.count(), 6);
        MessageModel *model = m_history->modelFor(QStringLiteral("25"));
        QCOMPARE(model->count(), 3);
        QStringList announced;
        for (const QList<QVariant> &signal : arrived)
            announced << conversationsOf(signal);
        QCOMPARE(announced, (QStringList{"25 x1", "25 x2"})); // d-1, then d-2 and d-3 together
        // What the inbox waits for is settled: a later message is announced.
        inbox()->receive(body(QStringLiteral("d-4")), 25, QStringLiteral("1pq25@localhost"));
        QVERIFY(m_history->flush());
        QCOMPARE(arrived.count(), 3);
    }

    // Pictures, voice clips and nudges need more than their row; the scene
    // is told which, with the conversations, once per commit.
    void followUpsAreNamed()
    {
        loadDirectory();
        QSignalSpy arrived(inbox(), &Inbox::arrived);
        inbox()->setHolding(true);
        inbox()->receive(body(QStringLiteral("f-1")), 25, QStringLiteral("1pq25@localhost"));
        inbox()->receive(body(QStringLiteral("f-2"), QStringLiteral("img")), 25,
                         QStringLiteral("1pq25@localhost"));
        inbox()->receive(body(QStringLiteral("f-3"), QStringLiteral("shaking")), 0,
                         QStringLiteral("x@evil.example"));
        inbox()->receive(body(QStringLiteral("f-4"), QStringLiteral("voice")), 26,
                         QStringLiteral("1pq26@localhost"));
        inbox()->setHolding(false);
        QVERIFY(m_history->flush());
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(conversationsOf(arrived.at(0)),
                 (QStringList{"25 x2", "x@evil.example x1", "26 x1"}));
        QStringList followUps;
        for (const QVariant &f : arrived.at(0).at(1).toList())
            followUps << f.toMap().value("uuid").toString() + QLatin1Char(' ') +
                             f.toMap().value("kind").toString();
        QCOMPARE(followUps, (QStringList{"f-2 img", "f-3 shaking", "f-4 voice"}));
        QCOMPARE(m_history->find(QStringLiteral("f-2")).value("status").toString(),
                 QStringLiteral("received"));
        QCOMPARE(m_history->find(QStringLiteral("f-1")).value("status").toString(), QString());
    }

    // What comes while the directory is on its way waits for it, in order;
    // the chat the user reads gets no unread messages.
    void messagesWaitForTheDirectory()
    {
        inbox()->setHolding(true);
        inbox()->setReadingPeer(QStringLiteral("26"));
        inbox()->receive(body(QStringLiteral("w-1")), 25, QStringLiteral("1pq25@localhost"));
        inbox()->receive(body(QStringLiteral("w-2")), 26, QStringLiteral("1pq26@localhost"));
        QVERIFY(m_history->flush());
        QVERIFY(m_history->find(QStringLiteral("w-1")).isEmpty());
        loadDirectory();
        inbox()->setHolding(false);
        QVERIFY(m_history->flush());
        const QVariantMap first = m_history->find(QStringLiteral("w-1"));
        const QVariantMap second = m_history->find(QStringLiteral("w-2"));
        QCOMPARE(first.value("sender").toString(), QStringLiteral("张三"));
        QCOMPARE(first.value("unread").toBool(), true);
        QCOMPARE(second.value("unread").toBool(), false);
        QVERIFY(first.value("seq").toLongLong() < second.value("seq").toLongLong());
    }

    // A receipt marks the user's own message to that colleague delivered,
    // unless another sends it or the file is still on its way up.
    void receiptsMarkDelivered()
    {
        loadDirectory();
        for (const char *uuid : {"r-sent", "r-uploading"}) {
            QVariantMap own = body(QString::fromLatin1(uuid)).toMap();
            own.insert(QStringLiteral("peerId"), QStringLiteral("25"));
            own.insert(QStringLiteral("outgoing"), true);
            own.insert(QStringLiteral("status"),
                       QString::fromLatin1(uuid) == QLatin1String("r-sent") ? "sent" : "uploading");
            QVERIFY(m_history->add(own));
        }
        QSignalSpy arrived(inbox(), &Inbox::arrived);
        inbox()->receive(receipt(QStringLiteral("r-sent")), 26, QStringLiteral("1pq26@localhost"));
        QVERIFY(m_history->flush());
        QCOMPARE(m_history->find(QStringLiteral("r-sent")).value("status").toString(),
                 QStringLiteral("sent"));
        inbox()->receive(receipt(QStringLiteral("r-sent")), 25, QStringLiteral("1pq25@localhost"));
        inbox()->receive(receipt(QStringLiteral("r-uploading")), 25,
                         QStringLiteral("1pq25@localhost"));
        QVERIFY(m_history->flush());
        QCOMPARE(m_history->find(QStringLiteral("r-sent")).value("status").toString(),
                 QStringLiteral("delivered"));
        QCOMPARE(m_history->find(QStringLiteral("r-uploading")).value("status").toString(),
                 QStringLiteral("uploading"));
        QCOMPARE(arrived.count(), 0); // a receipt is no message
    }

    // What the user sent from another computer is his own message in the
    // chat with the colleague it went to: sent, read, unannounced, and no
    // receipt goes back; his other computer's receipts change nothing.
    void copiesOfOwnMessagesAreOwn()
    {
        loadDirectory();
        QVariantMap own = body(QStringLiteral("c-mine")).toMap();
        own.insert(QStringLiteral("peerId"), QStringLiteral("25"));
        own.insert(QStringLiteral("outgoing"), true);
        own.insert(QStringLiteral("status"), QStringLiteral("sent"));
        QVERIFY(m_history->add(own));
        QSignalSpy acknowledged(inbox(), &Inbox::acknowledge);
        QSignalSpy arrived(inbox(), &Inbox::arrived);
        ReceivedMessage copy = body(QStringLiteral("c-1"), QStringLiteral("shaking"));
        copy.sender = QStringLiteral("我");
        copy.outgoing = true;
        ReceivedMessage ownReceipt = receipt(QStringLiteral("c-mine"));
        ownReceipt.outgoing = true;
        inbox()->receive(copy, 25, QStringLiteral("1pq25@localhost"));
        inbox()->receive(ownReceipt, 25, QStringLiteral("1pq25@localhost"));
        QVERIFY(m_history->flush());
        const QVariantMap row = m_history->find(QStringLiteral("c-1"));
        QCOMPARE(row.value("peerId").toString(), QStringLiteral("25"));
        QCOMPARE(row.value("outgoing").toBool(), true);
        QCOMPARE(row.value("status").toString(), QStringLiteral("sent"));
        QCOMPARE(row.value("unread").toBool(), false);
        QCOMPARE(row.value("sender").toString(), QStringLiteral("我"));
        QCOMPARE(m_history->find(QStringLiteral("c-mine")).value("status").toString(),
                 QStringLiteral("sent"));
        QCOMPARE(acknowledged.count(), 0);
        QCOMPARE(arrived.count(), 0);
    }

    // What a computer's first look into the archive brings is history: read,
    // unannounced, and no receipt goes back for it.
    void historyIsNoNews()
    {
        loadDirectory();
        QSignalSpy acknowledged(inbox(), &Inbox::acknowledge);
        QSignalSpy arrived(inbox(), &Inbox::arrived);
        ReceivedMessage old = body(QStringLiteral("h-1"));
        old.history = true;
        inbox()->receive(old, 25, QStringLiteral("1pq25@localhost"));
        inbox()->receive(body(QStringLiteral("h-2")), 25, QStringLiteral("1pq25@localhost"));
        QVERIFY(m_history->flush());
        QCOMPARE(m_history->find(QStringLiteral("h-1")).value("unread").toBool(), false);
        QCOMPARE(m_history->find(QStringLiteral("h-2")).value("unread").toBool(), true);
        QCOMPARE(acknowledged.count(), 1);
        QCOMPARE(acknowledged.at(0).at(1).toString(), QStringLiteral("h-2"));
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(conversationsOf(arrived.at(0)), QStringList{QStringLiteral("25 x1")});
    }

    // Signed out: nothing is kept, and what waited is dropped.
    void nothingIsKeptSignedOut()
    {
        inbox()->setHolding(true);
        inbox()->receive(body(QStringLiteral("s-1")), 25, QStringLiteral("1pq25@localhost"));
        m_history->close();
        inbox()->setHolding(false);
        inbox()->receive(body(QStringLiteral("s-2")), 25, QStringLiteral("1pq25@localhost"));
        QVERIFY(m_history->open(m_account));
        QVERIFY(m_history->flush());
        QVERIFY(m_history->find(QStringLiteral("s-1")).isEmpty());
        QVERIFY(m_history->find(QStringLiteral("s-2")).isEmpty());
    }

private:
    Inbox *inbox() const { return m_history->inbox(); }

    void loadDirectory()
    {
        m_directory->load(
            QStringLiteral(R"({"colleagues": [{"userId": "25", "orgId": "1", "name": "张三"},)"
                           R"( {"userId": "26", "orgId": "1", "name": "李四"}]})"));
        QTRY_COMPARE(m_directory->count(), 2);
    }

    QString m_account;
    std::unique_ptr<ColleagueDirectory> m_directory;
    std::unique_ptr<ChatHistory> m_history;
};

QTEST_GUILESS_MAIN(TestInbox)
#include "tst_inbox.moc"
