// The message store under a burst: 10,000 messages from one peer, from the
// first add() to the last messagesAdded, beside a bare Qt SQL insert loop of
// the same rows (same schema and pragmas, one prepared statement, one
// transaction); the longest add() call on the calling thread; and the
// conversation list over 500 peers x 2,000 messages, beside the earlier
// release's query on the same database. Usage: bench_messagestore [rounds=5]
// [--burst-only]; the burst figures are medians of alternating rounds.
#include "store/historyschema.h"
#include "store/messagestore.h"
#include "store/searchindex.h"
#include "temporaryhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The number of rows in each burst; all of them come from the single peer "bob".
constexpr int burstSize = 10000;
// The conversation figures use peerCount times messagesPerPeer rows, that is 1,000,000.
constexpr int peerCount = 500;
constexpr int messagesPerPeer = 2000;

// The uuid joins peer and i, so each row is distinct across peers and numbers. sendTime rises by
// one per i, and every third row (i = 0, 3, 6, ...) is unread.
ChatMessage benchMessage(int i, const QString &peer)
{
    ChatMessage m;
    m.uuid = QStringLiteral("bench-%1-%2").arg(peer).arg(i);
    m.peerId = peer;
    m.kind = QStringLiteral("text");
    m.text = QStringLiteral("message %1 of the benchmark, a line of ordinary length").arg(i);
    m.status = QStringLiteral("received");
    m.sender = QStringLiteral("Bob");
    m.sendTime = 1700000000 + i;
    m.unread = i % 3 == 0;
    return m;
}

// Takes the vector by value, so sorting leaves the caller's order intact. With an even count it
// returns the upper middle value, for example index 2 of 4 values. It expects at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The reference: the rows written directly, as fast as Qt SQL allows, each
// with its search terms as the store keeps them.
double bareInsertMs(const ChatMessages &rows, const QString &file)
{
    // Set only after the commit; each failure path returns -1 directly.
    double elapsed = -1;
    {
        // The connection and its query live inside this block, so neither still refers to the
        // connection when removeDatabase runs below it.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(file);
        int previous = 0;
        QString error;
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) ||
            !query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")) ||
            !HistorySchema::upgrade(db, &previous, &error)) {
            std::fprintf(stderr, "bare database: %s\n", qPrintable(error + db.lastError().text()));
            return -1;
        }
        const QStringList roles = HistorySchema::messageRoles();
        QElapsedTimer timer;
        timer.start();
        db.transaction();
        // One statement is prepared for all rows. With n message roles, the VALUES list is a first
        // ? followed by n copies of ", ?".
        query.prepare(QStringLiteral("INSERT INTO messages(%1) VALUES(?%2)")
                          .arg(HistorySchema::messageColumns(),
                               QStringLiteral(", ?").repeated(roles.size())));
        for (const ChatMessage &m : rows) {
            // Binds are positional: the first column gets a null 64-bit value, and the fields that
            // follow must keep the order of messageColumns().
            query.addBindValue(QVariant(QVariant::LongLong));
            query.addBindValue(m.uuid);
            query.addBindValue(m.peerId);
            query.addBindValue(int(m.outgoing));
            query.addBindValue(m.kind);
            query.addBindValue(m.text);
            query.addBindValue(m.url);
            query.addBindValue(m.fileName);
            query.addBindValue(m.fileSize);
            query.addBindValue(m.pictureHeight);
            query.addBindValue(m.localPath);
            query.addBindValue(m.status);
            query.addBindValue(m.sendTime);
            query.addBindValue(m.sender);
            query.addBindValue(int(m.unread));
            query.addBindValue(m.voiceTime);
            query.addBindValue(m.reason);
            QString error;
            // Each row's search terms are stored under the id SQLite has just assigned, inside the
            // same transaction as the row.
            if (!query.exec() || !SearchIndex::add(db, query.lastInsertId().toLongLong(),
                                                   SearchIndex::termsOf(m), &error)) {
                std::fprintf(stderr, "bare insert: %s\n",
                             qPrintable(query.lastError().text() + error));
                return -1;
            }
        }
        // The elapsed time includes the commit, so the reference pays for writing the transaction
        // out.
        db.commit();
        elapsed = milliseconds(timer);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    return elapsed;
}

// totalMs keeps -1 when the store could not be opened, and that round's -1 then enters the
// medians.
struct BurstFigures
{
    double totalMs = -1;
    double longestAddMs = 0;
    double addLoopMs = 0;
    double percentile999Ms = 0;
};

// Each round opens its own account, so no rows from earlier rounds exist. Every add() call is
// timed on its own, and the total runs from the first add() until messagesAdded has reported every
// row.
BurstFigures storeBurst(const ChatMessages &rows, int round)
{
    BurstFigures figures;
    MessageStore store;
    if (!store.open(QStringLiteral("burst%1@oa.example").arg(round)))
        return figures;
    int announced = 0;
    // A single messagesAdded may carry several rows, so the rows are counted rather than the
    // signals.
    QObject::connect(&store, &MessageStore::messagesAdded,
                     [&](const ChatMessages &messages) { announced += messages.size(); });
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer call;
    std::vector<qint64> calls;
    calls.reserve(size_t(rows.size()));
    for (const ChatMessage &m : rows) {
        call.start();
        store.add(m);
        calls.push_back(call.nsecsElapsed());
    }
    figures.addLoopMs = milliseconds(timer);
    // WaitForMoreEvents lets each pass sleep for up to 50 ms until an event arrives, and the
    // announcements are delivered while events are processed here.
    while (announced < rows.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.totalMs = milliseconds(timer);
    std::sort(calls.begin(), calls.end());
    figures.longestAddMs = calls.back() / 1e6;
    // With 10,000 calls the index is 9,990, the 9,991st smallest call.
    figures.percentile999Ms = calls[calls.size() * 999 / 1000] / 1e6;
    return figures;
}

void conversationFigures()
{
    const QString account = QStringLiteral("conversations@oa.example");
    {
        MessageStore store;
        if (!store.open(account))
            return;
        std::printf("filling %d peers x %d messages ...\n", peerCount, messagesPerPeer);
        std::fflush(stdout);
        // Interleaved as conversations go on side by side.
        for (int i = 0; i < messagesPerPeer; ++i) {
            // Each round adds one message to every one of the 500 peers in a single add().
            ChatMessages round;
            round.reserve(peerCount);
            for (int p = 0; p < peerCount; ++p)
                round.append(benchMessage(i, QStringLiteral("peer-%1").arg(p)));
            store.add(round);
            // flush is called after every 50th round (i = 49, 99, ...), that is after every 25,000
            // rows.
            if (i % 50 == 49)
                store.flush(600000);
        }
        store.flush(600000);
        // Only even-numbered peers get a name and organization, so half of the conversations find
        // a peers row and half do not.
        QVector<KnownPeer> peers;
        for (int p = 0; p < peerCount; p += 2)
            peers.append({QStringLiteral("peer-%1").arg(p), QStringLiteral("Peer %1").arg(p),
                          QStringLiteral("Org")});
        store.rememberPeers(peers);
        store.flush();

        // The fastest of five calls is reported; entries keeps the size from the last run.
        double best = 1e9;
        int entries = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            entries = store.conversations().size();
            best = std::min(best, milliseconds(timer));
        }
        QElapsedTimer timer;
        timer.start();
        const int unread = store.unreadTotal();
        const double unreadMs = milliseconds(timer);
        std::printf(
            "conversations(): %d entries in %.2f ms (best of 5); unreadTotal() %d in %.2f ms\n",
            entries, best, unread, unreadMs);
    }
    // The earlier release's query (qml/js/History.js) on the same rows.
    {
        // Opens the same file the store wrote, under its own connection name, which is removed
        // after this block closes it.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
        db.setDatabaseName(MessageStore::databaseFile(account));
        db.open();
        QSqlQuery query(db);
        QElapsedTimer timer;
        timer.start();
        // For each peer, it selects the row with the highest seq, a correlated count of that
        // peer's unread rows, and the peer's name. All rows are then stepped through, so the
        // timing covers the whole result and not only the first step.
        query.exec(QStringLiteral(
            "SELECT m.peer, m.kind, m.text, m.send_time, p.name, p.org,"
            " (SELECT COUNT(*) FROM messages u WHERE u.peer = m.peer AND u.unread = 1)"
            " FROM messages m LEFT JOIN peers p ON p.peer = m.peer"
            " WHERE m.seq = (SELECT MAX(seq) FROM messages l WHERE l.peer = m.peer)"
            " ORDER BY m.seq DESC"));
        int entries = 0;
        while (query.next())
            ++entries;
        std::printf("reference, the earlier release's conversation query: %d entries in %.2f ms\n",
                    entries, milliseconds(timer));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
}

} // namespace

int main(int argc, char **argv)
{
    // TemporaryHome is made before QCoreApplication.
    TemporaryHome home;
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    // [rounds=5] [--burst-only]
    int rounds = 5;
    bool burstOnly = false;
    // "--burst-only" skips the conversation figures, and any positive number sets rounds, with a
    // later number taking over from an earlier one. Other arguments are ignored.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--burst-only") == 0)
            burstOnly = true;
        else if (atoi(argv[i]) > 0)
            rounds = atoi(argv[i]);
    }

    ChatMessages rows;
    rows.reserve(burstSize);
    for (int i = 0; i < burstSize; ++i)
        rows.append(benchMessage(i, QStringLiteral("bob")));

    // Rounds alternate between the two, so that a busy moment of the
    // machine weighs on both; the medians are compared.
    std::vector<double> bare;
    std::vector<double> through;
    // Keeps the figures of the round with the longest single add(); its longestAddMs starts at 0,
    // so the first round always replaces it.
    BurstFigures worst;
    for (int round = 0; round < rounds; ++round) {
        bare.push_back(
            bareInsertMs(rows, scratch.filePath(QStringLiteral("bare%1.sqlite").arg(round))));
        const BurstFigures figures = storeBurst(rows, round);
        through.push_back(figures.totalMs);
        // Only a strictly longer call replaces it, so on a tie the earlier round is kept.
        if (figures.longestAddMs > worst.longestAddMs)
            worst = figures;
    }
    // With 5 rounds, each median is the third smallest value.
    const double bareMs = median(bare);
    const double storeMs = median(through);
    std::printf("burst of %d messages from one peer, median of %d rounds\n", burstSize, rounds);
    std::printf("  through the store (first add() to last messagesAdded): %.1f ms\n", storeMs);
    std::printf("  reference, bare insert loop in one transaction:         %.1f ms\n", bareMs);
    std::printf("  ratio: %.2f (goal: at most 2)\n", storeMs / bareMs);
    std::printf("  longest single add() on the calling thread: %.3f ms (99.9th percentile %.3f ms;"
                " all %d calls %.1f ms)\n",
                worst.longestAddMs, worst.percentile999Ms, burstSize, worst.addLoopMs);
    std::fflush(stdout);
    if (!burstOnly)
        conversationFigures();
    // A round that failed gives -1, but the exit status becomes 1 only when such values reach a
    // median.
    return storeMs > 0 && bareMs > 0 ? 0 : 1;
}
