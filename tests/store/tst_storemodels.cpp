// The lists the scene shows from the history: a conversation's messages, paged
// and following the store, and the conversation list with its unread counts.
// Both are fed by the store's announcements alone, so a row shown is on disk.
#include "store/chathistory.h"
#include "store/colleaguedirectory.h"
#include "store/conversationmodel.h"
#include "store/groupmodel.h"
#include "store/messagemodel.h"
#include "store/messagestore.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Every message built here has the same send time and the kind "text", so any order the tests
// expect cannot come from differing times; unread is false unless asked.
ChatMessage message(const QString &uuid, const QString &peer, const QString &text,
                    bool unread = false)
{
    ChatMessage m;
    m.uuid = uuid;
    m.peerId = peer;
    m.kind = QStringLiteral("text");
    m.text = text;
    m.sendTime = 1700000000;
    m.unread = unread;
    return m;
}

QVariant role(const QAbstractItemModel &model, int row, const char *name)
{
    // roleNames() maps role numbers to names, so key(name) finds the number from the name; a name
    // the model lacks gives 0, which is Qt::DisplayRole.
    return model.data(model.index(row, 0), model.roleNames().key(name));
}

// Whether the message is in the database file, read through a connection of its own.
bool onDisk(const QString &account, const QString &uuid)
{
    // Qt keeps database connections by name, so a name made from the uuid keeps this check apart
    // from every other connection.
    const QString name = QStringLiteral("check-") + uuid;
    bool found = false;
    {
        // The block ends the database and query handles before removeDatabase() below; Qt warns if
        // a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(MessageStore::databaseFile(account));
        // Read-only, so a missing file is not created and the check changes nothing; if opening
        // fails, found stays false.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT 1 FROM messages WHERE uuid = ?"));
            query.addBindValue(uuid);
            // True only when the query ran and gave a row, so a missing table also reads as not on
            // disk.
            found = query.exec() && query.next();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

} // namespace

class TestStoreModels : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Static, so the count carries across test functions: each gets a new account name
        // (models-1, models-2, …) and a new ChatHistory opened on it.
        static int account = 0;
        m_account = QStringLiteral("models-%1").arg(++account);
        m_history.reset(new ChatHistory);
        QVERIFY(m_history->open(m_account));
    }

    // Runs after each test function; ending the history here lets the next init() start from a new
    // one.
    void cleanup() { m_history.reset(); }

    // The latest page first, older pages going back; the model says when
    // there is nothing older.
    void messagesComeInPagesGoingBack()
    {
        ChatMessages many;
        for (int i = 0; i < 1200; ++i) {
            many.append(
                message(QStringLiteral("m-%1").arg(i), QStringLiteral("25"), QString::number(i)));
            // Twelve messages for 26 (i = 0, 100, …, 1100) are mixed in, so the pages of 25 must
            // count only its own messages.
            if (i % 100 == 0)
                many.append(message(QStringLiteral("o-%1").arg(i), QStringLiteral("26"),
                                    QStringLiteral("other")));
        }
        // Added through the store directly, not through ChatHistory::add; flush() must succeed
        // before the model is asked for.
        store()->add(many);
        QVERIFY(m_history->flush());

        MessageModel *model = m_history->modelFor(QStringLiteral("25"));
        // The first page is the latest 500: texts 700 to 1199, with the oldest on row 0.
        QCOMPARE(model->count(), 500);
        QCOMPARE(model->get(0).value("text").toString(), QStringLiteral("700"));
        QCOMPARE(model->get(499).value("text").toString(), QStringLiteral("1199"));
        QVERIFY(!model->allLoaded());
        // The next 500 back, texts 200 to 699, arrive at the top, so row 0 becomes 200 and the
        // former row 0, 700, moves to row 500.
        QCOMPARE(model->loadOlder(), 500);
        QCOMPARE(model->get(0).value("text").toString(), QStringLiteral("200"));
        QCOMPARE(model->get(500).value("text").toString(), QStringLiteral("700"));
        // Only 200 remain (texts 0 to 199); after them everything is loaded, and a further call
        // finds nothing.
        QCOMPARE(model->loadOlder(), 200);
        QVERIFY(model->allLoaded());
        QCOMPARE(model->loadOlder(), 0);
        // With all 1200 rows loaded, m-0 is on row 0 and m-1199 on row 1199; a uuid from another
        // conversation is not in this model.
        QCOMPARE(model->indexOf(QStringLiteral("m-0")), 0);
        QCOMPARE(model->indexOf(QStringLiteral("m-1199")), 1199);
        QCOMPARE(model->indexOf(QStringLiteral("o-100")), -1);
    }

    // A new message of the conversation is one row more at the end, and only
    // once it is on disk; a change changes its row's roles.
    void messagesFollowTheStore()
    {
        MessageModel *model = m_history->modelFor(QStringLiteral("25"));
        // Until it is destroyed at the end of the function, the tester checks each signal the
        // model emits against its rows and reports breaks as QtTest failures.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        bool wasOnDisk = false;
        // Runs at each rowsInserted, while the new row is the last one, and looks for it in the
        // file through a separate connection, so wasOnDisk shows whether the row arrived only
        // after the write.
        connect(model, &QAbstractItemModel::rowsInserted, this, [&] {
            wasOnDisk = onDisk(m_account, model->get(model->count() - 1).value("uuid").toString());
        });
        // One message for this conversation, one for 26, and one that repeats uuid a, which add()
        // refuses; only the first may add a row.
        QVERIFY(m_history->add(
            message(QStringLiteral("a"), QStringLiteral("25"), QStringLiteral("hi")).toMap()));
        QVERIFY(m_history->add(
            message(QStringLiteral("b"), QStringLiteral("26"), QStringLiteral("not here"))
                .toMap()));
        QVERIFY(!m_history->add(
            message(QStringLiteral("a"), QStringLiteral("25"), QStringLiteral("again")).toMap()));
        // QTRY_COMPARE runs the event loop until the count matches or its timeout passes, since
        // the row follows the store's announcement rather than the add() call.
        QTRY_COMPARE(model->count(), 1);
        QVERIFY(wasOnDisk);
        QCOMPARE(inserted.count(), 1);

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // A status change is a single dataChanged whose third argument, the list of roles, holds
        // only the status role.
        m_history->update(QStringLiteral("a"),
                          {{QStringLiteral("status"), QStringLiteral("delivered")}});
        QTRY_COMPARE(model->get(0).value("status").toString(), QStringLiteral("delivered"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(),
                 QVector<int>{model->roleNames().key("status")});
        QCOMPARE(m_history->find(QStringLiteral("a")).value("status").toString(),
                 QStringLiteral("delivered"));

        // Another kind is another row to a view.
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        // The row is removed and then inserted again, the second insertion in this function, and
        // the new row keeps the status set above.
        m_history->update(QStringLiteral("a"), {{QStringLiteral("kind"), QStringLiteral("file")}});
        QTRY_COMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(model->get(0).value("kind").toString(), QStringLiteral("file"));
        QCOMPARE(model->get(0).value("status").toString(), QStringLiteral("delivered"));

        // A progress of 2.5 reads as 1.0 on the row, while find() returns no progress, so progress
        // lives on the row and not in the history's record.
        m_history->showProgress(QStringLiteral("a"), QStringLiteral("25"), 2.5);
        QCOMPARE(role(*model, 0, "progress").toDouble(), 1.0);
        QVERIFY(m_history->find(QStringLiteral("a")).value("progress").isNull());
    }

    // What was added or changed a moment ago is found at once, before the
    // writer got to it.
    void queuedWritesAreFound()
    {
        // Added and changed with no flush, so find() must see the change while it may still be
        // waiting for the writer.
        QVERIFY(m_history->add(
            message(QStringLiteral("q"), QStringLiteral("25"), QStringLiteral("x")).toMap()));
        m_history->update(QStringLiteral("q"),
                          {{QStringLiteral("status"), QStringLiteral("downloading")}});
        QCOMPARE(m_history->find(QStringLiteral("q")).value("status").toString(),
                 QStringLiteral("downloading"));
        QVERIFY(m_history->flush());
        QCOMPARE(m_history->find(QStringLiteral("q")).value("status").toString(),
                 QStringLiteral("downloading"));
        // An unknown uuid gives an empty map.
        QVERIFY(m_history->find(QStringLiteral("none")).isEmpty());
    }

    // The latest conversation on top, moved there in one move; unread counts
    // per conversation and in all, cleared by reading.
    void conversationsFollowTheStore()
    {
        ConversationModel *list = m_history->conversations();
        QAbstractItemModelTester tester(list,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Two unread messages, 25 then 26; 26, added last, takes row 0, and the total is 2.
        store()->add(message(QStringLiteral("1"), QStringLiteral("25"), QStringLiteral("a"), true));
        store()->add(message(QStringLiteral("2"), QStringLiteral("26"), QStringLiteral("b"), true));
        QVERIFY(m_history->flush());
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->get(0).value("peerId").toString(), QStringLiteral("26"));
        QCOMPARE(list->unreadTotal(), 2);

        QSignalSpy moved(list, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
        ChatMessage file =
            message(QStringLiteral("3"), QStringLiteral("25"), QStringLiteral("报告.pdf"), true);
        file.kind = QStringLiteral("file");
        store()->add(file);
        QVERIFY(m_history->flush());
        // 25 goes from row 1 to row 0 in one rowsMoved and with no insertion.
        QCOMPARE(moved.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(list->get(0).value("peerId").toString(), QStringLiteral("25"));
        QCOMPARE(list->get(0).value("summary").toString(), QStringLiteral("[文件] 报告.pdf"));
        // 25 now has 2 unread and the total is 3, yet firstUnreadPeer() answers 26, which is not
        // the top row.
        QCOMPARE(list->unreadOf(QStringLiteral("25")), 2);
        QCOMPARE(list->unreadTotal(), 3);
        QCOMPARE(list->firstUnreadPeer(), QStringLiteral("26"));

        // Reading 26 shows after flush(): 26 drops to 0, the total drops to 2, and 25 becomes the
        // first unread peer.
        m_history->markRead(QStringLiteral("26"));
        QVERIFY(m_history->flush());
        QCOMPARE(list->unreadOf(QStringLiteral("26")), 0);
        QCOMPARE(list->unreadTotal(), 2);
        QCOMPARE(list->firstUnreadPeer(), QStringLiteral("25"));

        // Kept across a restart.
        m_history->close();
        // Closing empties the list; reopening the same account refills it from the file, with the
        // same top row and unread total.
        QCOMPARE(list->count(), 0);
        QVERIFY(m_history->open(m_account));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->get(0).value("peerId").toString(), QStringLiteral("25"));
        QCOMPARE(list->unreadTotal(), 2);
    }

    // A burst from many colleagues is announced in batches; the list ends in
    // the order of the latest messages whatever the batches were.
    void aBurstEndsInOrder()
    {
        ConversationModel *list = m_history->conversations();
        QAbstractItemModelTester tester(list,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // 3000 unread messages spread over peers 100 to 106 by i % 7. The newest message of each
        // peer is one of 2993 to 2999: since 2999 % 7 = 3, peer 103 is on top with summary 2999,
        // and 104, holding 2993, is on row 6.
        for (int i = 0; i < 3000; ++i)
            QVERIFY(m_history->add(message(QStringLiteral("b-%1").arg(i),
                                           QString::number(100 + i % 7), QString::number(i), true)
                                       .toMap()));
        QVERIFY(m_history->flush());
        QCOMPARE(list->count(), 7);
        for (int row = 0; row < 7; ++row)
            QCOMPARE(list->get(row).value("summary").toString(), QString::number(2999 - row));
        QCOMPARE(list->unreadTotal(), 3000);
    }

    // The OA server's conversations follow the history's, once each, and give
    // way to a conversation that starts here.
    void serverConversationsFollow()
    {
        ConversationModel *list = m_history->conversations();
        QAbstractItemModelTester tester(list,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // 25 is in the history before the server's list arrives.
        store()->add(message(QStringLiteral("1"), QStringLiteral("25"), QStringLiteral("a")));
        QVERIFY(m_history->flush());
        const auto server = [](const QString &peer, const QString &name) {
            // The time is older than every message's, and text becomes the row's summary.
            return QVariantMap{{QStringLiteral("peerId"), peer},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("text"), QStringLiteral("在OA里说的")},
                               {QStringLiteral("time"), 1600000000}};
        };
        // The list names 25, already present from the history, and 27 twice; 25 gets no new row
        // and 27 gets a single row, placed after the history's.
        m_history->setServerConversations({server(QStringLiteral("25"), QStringLiteral("张三")),
                                           server(QStringLiteral("27"), QStringLiteral("王五")),
                                           server(QStringLiteral("27"), QStringLiteral("王五"))});
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->get(1).value("peerId").toString(), QStringLiteral("27"));
        QCOMPARE(list->get(1).value("summary").toString(), QStringLiteral("在OA里说的"));
        QCOMPARE(list->nameOf(QStringLiteral("27")), QStringLiteral("王五"));

        // Once 27 has a message in the history, the count stays 2 and 27 moves to row 0 with that
        // message as its summary.
        store()->add(message(QStringLiteral("2"), QStringLiteral("27"), QStringLiteral("b")));
        QVERIFY(m_history->flush());
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->get(0).value("peerId").toString(), QStringLiteral("27"));
        QCOMPARE(list->get(0).value("summary").toString(), QStringLiteral("b"));
        // A new list holding only 28, with an empty name, adds a third row after the history's
        // two, which the new list does not remove.
        m_history->setServerConversations({server(QStringLiteral("28"), QString())});
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->get(2).value("peerId").toString(), QStringLiteral("28"));
    }

    // A conversation is named by its group, else by the directory, else by
    // what the history remembers; anyone else by his address, as no colleague.
    void conversationsAreNamed()
    {
        ColleagueDirectory directory;
        // The directory starts empty; the history is given its address, and it lives only until
        // the end of this function.
        m_history->setDirectory(&directory);
        ConversationModel *list = m_history->conversations();
        const QString room = QStringLiteral("1700000000@conference.localhost");
        for (const QString &peer : {QStringLiteral("25"), QStringLiteral("26"),
                                    QStringLiteral("mallory@localhost"), room})
            store()->add(message(peer + QStringLiteral("-m"), peer, QStringLiteral("a")));
        QVERIFY(m_history->flush());
        // With nothing known yet, 25 gets a name built from its number, and any address that is
        // not a colleague, the room included, is shown as itself with a marker after it.
        QCOMPARE(list->nameOf(QStringLiteral("25")), QStringLiteral("用户25"));
        QCOMPARE(list->nameOf(QStringLiteral("mallory@localhost")),
                 QStringLiteral("mallory@localhost（非同事）"));
        QCOMPARE(list->nameOf(room), QStringLiteral("%1（非同事）").arg(room));

        // A colleague the history remembers and a group saved for the room; after flush() they
        // name 25 and the room, and keptName() returns the remembered name.
        m_history->rememberColleagues(
            {QVariantMap{{QStringLiteral("userId"), QStringLiteral("25")},
                         {QStringLiteral("name"), QStringLiteral("张三")},
                         {QStringLiteral("orgId"), QStringLiteral("1")}}});
        m_history->groups()->save(room, {{QStringLiteral("name"), QStringLiteral("项目组")}});
        QVERIFY(m_history->flush());
        QCOMPARE(list->nameOf(QStringLiteral("25")), QStringLiteral("张三"));
        QCOMPARE(list->keptName(QStringLiteral("25")), QStringLiteral("张三"));
        QCOMPARE(list->nameOf(room), QStringLiteral("项目组"));

        // The directory's word counts over the history's, and the rows say so.
        QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
        // The JSON gives new names for 25 and 26; the count is polled, since it arrives through
        // the event loop.
        directory.load(
            QStringLiteral(R"({"colleagues": [{"userId": "25", "orgId": "1", "name": "张三丰"},)"
                           R"( {"userId": "26", "orgId": "1", "name": "李四"}]})"));
        QTRY_COMPARE(directory.count(), 2);
        QVERIFY(!changed.isEmpty());
        const int row25 = list->indexOf(QStringLiteral("25"));
        // 25's row now shows the directory's name in place of the remembered one.
        QCOMPARE(list->get(row25).value("name").toString(), QStringLiteral("张三丰"));
        QCOMPARE(list->nameOf(QStringLiteral("26")), QStringLiteral("李四"));
        // What the directory brought is remembered for the next start.
        QVERIFY(m_history->flush());
        // After flush(), the history also keeps the directory's name for 26.
        QCOMPARE(list->keptName(QStringLiteral("26")), QStringLiteral("李四"));
        m_history->close();
    }

private:
    // The MessageStore behind the current history, used to add messages without going through
    // ChatHistory::add.
    MessageStore *store() const { return m_history->store(); }

    QString m_account;
    // Owned here: replaced in init() and ended in cleanup().
    std::unique_ptr<ChatHistory> m_history;
};

// Runs the slots under a QCoreApplication, with no window system.
QTEST_GUILESS_MAIN(TestStoreModels)
#include "tst_storemodels.moc"
