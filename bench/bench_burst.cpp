// A burst of 10,000 one-to-one messages from one colleague, delivered as the
// receive worker delivers them (SingleChat::handleMessage on a thread of its
// own, as fast as it goes), into the real scene under a real X server (run it
// with xvfb-run): a history of 500 conversations, the main window showing the
// conversation list and the colleague's chat open, one message received
// before (the day's first, which loads the sound module). The stanzas are
// made beforehand. Measures, from the program taking the first stanza
// until the last message is in the chat's list: the longest time between two
// frames of either window and the longest stall of the GUI thread (a 5 ms
// timer's longest gap); and the time until all 10,000 are stored (the chat's
// list, the database counted afterwards), with the processor time the GUI
// thread, the receive worker and the store's writer spent on it. The
// reference, measured in the same run: a bare Qt SQL insert loop of the same
// rows into the same schema (WAL, synchronous=NORMAL, one prepared statement,
// one transaction). Each side runs in a process of its own, each round on a
// fresh history.
#include "im/singlechat.h"
#include "scenebench.h"
#include "shell/scenerenderer.h"
#include "shell/startuptable.h"
#include "store/chathistory.h"
#include "store/historyschema.h"
#include "store/messagemodel.h"
#include "store/messagestore.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <gloox/message.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kBurst = 10000;
constexpr int kConversations = 500;
constexpr int kPerConversation = 3;
constexpr int kEarlierMessages = 40;
const char *const account = "1pq8";
const char *const peerId = "25";

QString burstText(int i)
{
    return QStringLiteral("第%1条：收到，马上处理。The build is green again.").arg(i);
}

QString burstUuid(int i)
{
    return QStringLiteral("burst-%1").arg(i);
}

// The history the program finds at its start, written through its own store.
int generate()
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(MessageStore::databaseFile(QString::fromLatin1(account)) + suffix);
    MessageStore store;
    if (!store.open(QString::fromLatin1(account)))
        return 1;
    ChatMessages messages;
    QVector<KnownPeer> peers{
        {QString::fromLatin1(peerId), QStringLiteral("李四"), QStringLiteral("1")}};
    for (int i = 0; i < kEarlierMessages; ++i) {
        ChatMessage m;
        m.uuid = QStringLiteral("earlier-%1").arg(i);
        m.peerId = QString::fromLatin1(peerId);
        m.outgoing = i % 2 == 0;
        m.kind = QStringLiteral("text");
        // The burst's words: their glyphs are drawn before it, as a chat's
        // usual words are (the first drawing of new glyphs costs a software
        // renderer some 60 ms, whatever comes with them).
        m.text = burstText(i);
        m.sendTime = 1680000000 + i;
        m.sender = m.outgoing ? QStringLiteral("我") : QStringLiteral("李四");
        messages.append(m);
    }
    for (int c = 0; c < kConversations; ++c) {
        const QString peer = QString::number(1000 + c);
        peers.append({peer, QStringLiteral("同事%1").arg(c), QStringLiteral("1")});
        for (int k = 0; k < kPerConversation; ++k) {
            ChatMessage m;
            m.uuid = QStringLiteral("p-%1-%2").arg(c).arg(k);
            m.peerId = peer;
            m.outgoing = k == 1;
            m.kind = QStringLiteral("text");
            m.text = QStringLiteral("第%1条，和同事%2的消息").arg(k).arg(c);
            m.sendTime = 1690000000 + c * 100 + k;
            m.sender = k == 1 ? QStringLiteral("我") : QStringLiteral("同事%1").arg(c);
            messages.append(m);
        }
    }
    store.add(messages);
    store.rememberPeers(peers);
    if (!store.flush(600000))
        return 1;
    store.close();
    return 0;
}

// The longest time between two frames of a window, from start() on.
class FrameGaps
{
public:
    explicit FrameGaps(QQuickWindow *window)
    {
        QObject::connect(window, &QQuickWindow::frameSwapped, [this] {
            if (m_running)
                m_longestMs = std::max(m_longestMs, m_since.nsecsElapsed() / 1e6);
            m_since.start();
        });
    }
    void start()
    {
        m_running = true;
        m_since.start();
    }
    // The frame that was due when the burst ended counts too.
    double stop()
    {
        m_running = false;
        return std::max(m_longestMs, m_since.nsecsElapsed() / 1e6);
    }

private:
    QElapsedTimer m_since;
    double m_longestMs = 0;
    bool m_running = false;
};

// The calling thread's processor time: beside the wall time it tells how
// much of a stall the thread spent waiting for a processor or the X server.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The processor time of this process's thread named `name` (the first of
// them), from the scheduler's own account.
double namedThreadCpuMs(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name &&
            stat.open(QIODevice::ReadOnly))
            return stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return 0;
}

// Message `i` as the receive worker reads it off the wire.
std::unique_ptr<gloox::Message> stanza(const gloox::JID &from, const QString &uuid, int i)
{
    const QString body = QStringLiteral(R"({"type":"text","data":"%1","send_time":"%2",)"
                                        R"("name":"李四","uuid":"%3"})")
                             .arg(burstText(i))
                             .arg(1800000000 + i)
                             .arg(uuid);
    auto message = std::make_unique<gloox::Message>(
        gloox::Message::Chat, gloox::JID("1pq8@localhost"), body.toStdString());
    message->setFrom(from);
    return message;
}

int countStored()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
    db.setDatabaseName(MessageStore::databaseFile(QString::fromLatin1(account)));
    if (!db.open())
        return -1;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM messages WHERE uuid LIKE 'burst-%'"));
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

int runScene()
{
    QQmlApplicationEngine engine;
    QObject *root = SceneBench::signedInScene(engine);
    if (!root)
        return 1;
    QObject *messenger = root->property("messenger").value<QObject *>();
    auto *history = engine.rootContext()->contextProperty("chatHistory").value<ChatHistory *>();
    auto *main = qobject_cast<QQuickWindow *>(root);
    SceneBench::settle(1000);
    QVariant opened;
    QMetaObject::invokeMethod(messenger, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QString::fromLatin1(peerId)));
    auto *chat = qobject_cast<QQuickWindow *>(opened.value<QObject *>());
    MessageModel *model = history ? history->modelFor(QString::fromLatin1(peerId)) : nullptr;
    if (!chat || !model) {
        std::fprintf(stderr, "the chat did not open\n");
        return 1;
    }
    SceneBench::settle(1000);

    QVariant sender;
    QMetaObject::invokeMethod(messenger, "jidOf", Q_RETURN_ARG(QVariant, sender),
                              Q_ARG(QVariant, QString::fromLatin1(peerId)));
    const gloox::JID from(sender.toString().toStdString() + "/pc");
    if (SingleChat::colleagueShapedId(QString::fromStdString(from.username()),
                                      QString::fromStdString(from.server())) == 0) {
        std::fprintf(stderr, "%s is not a colleague's address\n", qPrintable(sender.toString()));
        return 1;
    }
    // A message before the burst, as the day's first: it loads the sound
    // module and draws the chat's first new row, once per run.
    const int beforeWarmUp = model->count();
    SingleChat::getInstance()->handleMessage(*stanza(from, QStringLiteral("warm-up"), -1), nullptr);
    while (model->count() <= beforeWarmUp)
        SceneBench::pumpEvents(10);
    SceneBench::settle(500);
    const int target = model->count() + kBurst;
    // Read off the wire beforehand: what is measured starts where the
    // program takes a stanza.
    std::vector<std::unique_ptr<gloox::Message>> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(stanza(from, burstUuid(i), i));

    FrameGaps chatFrames(chat), mainFrames(main);
    QElapsedTimer sinceTick;
    double longestStallMs = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
    });
    QEventLoop loop;
    QObject::connect(model, &MessageModel::countChanged, &loop, [&] {
        if (model->count() >= target)
            loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);

    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = threadCpuMs();
    const double writerAtStart = namedThreadCpuMs("message store");
    double workerCpuMs = 0;
    sinceTick.start();
    ticks.start();
    chatFrames.start();
    mainFrames.start();
    // The receive worker reads one stanza after another, as fast as it goes.
    std::thread worker([&burst, &workerCpuMs] {
        const double start = threadCpuMs();
        for (const auto &message : burst)
            SingleChat::getInstance()->handleMessage(*message, nullptr);
        workerCpuMs = threadCpuMs() - start;
    });
    loop.exec();
    const double listedMs = clock.nsecsElapsed() / 1e6;
    const double guiCpuMs = threadCpuMs() - cpuAtStart;
    const double chatGap = chatFrames.stop(), mainGap = mainFrames.stop();
    ticks.stop();
    worker.join();
    const int listed = model->count() - (target - kBurst);
    history->flush();
    const double storedMs = clock.nsecsElapsed() / 1e6;
    const double writerCpuMs = namedThreadCpuMs("message store") - writerAtStart;
    std::printf("%.1f %.1f %.1f %.1f %.1f %d %d %.1f %.1f %.1f\n", chatGap, mainGap, longestStallMs,
                listedMs, storedMs, listed, countStored(), guiCpuMs, workerCpuMs, writerCpuMs);
    return 0;
}

// The same rows, as the scene makes them of the burst, inserted plainly.
int runReference(const QString &dir)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir + QStringLiteral("/reference.sqlite"));
    QFile::remove(db.databaseName());
    if (!db.open())
        return 1;
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return 1;
    int previous = 0;
    QString error;
    db.transaction();
    if (!HistorySchema::upgrade(db, &previous, &error) || !db.commit()) {
        std::fprintf(stderr, "schema: %s\n", qPrintable(error));
        return 1;
    }
    ChatMessages rows;
    for (int i = 0; i < kBurst; ++i) {
        ChatMessage m;
        m.uuid = burstUuid(i);
        m.peerId = QString::fromLatin1(peerId);
        m.kind = QStringLiteral("text");
        m.text = burstText(i);
        m.sendTime = 1800000000 + i;
        m.sender = QStringLiteral("李四");
        m.unread = true;
        rows.append(m);
    }
    QElapsedTimer clock;
    clock.start();
    QSqlQuery insert(db);
    const QString marks = QStringLiteral(", ?").repeated(HistorySchema::messageRoles().size() - 1);
    const QString columns = HistorySchema::messageColumns().section(QStringLiteral(", "), 1);
    if (!insert.prepare(QStringLiteral("INSERT INTO messages(%1) VALUES(?%2)").arg(columns, marks)))
        return 1;
    db.transaction();
    for (const ChatMessage &m : qAsConst(rows)) {
        HistorySchema::bindMessage(insert, m);
        if (!insert.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(insert.lastError().text()));
            return 1;
        }
    }
    if (!db.commit())
        return 1;
    std::printf("%.1f\n", clock.nsecsElapsed() / 1e6);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // One render loop on the GUI thread, so each frame's end is seen there.
    qputenv("QSG_RENDER_LOOP", "basic");
    SceneBench::quietMessages();
    TemporaryHome home;
    if (argc == 2 && qstrcmp(argv[1], "--generate") == 0) {
        QCoreApplication app(argc, argv);
        return generate();
    }
    if (argc == 2 && qstrcmp(argv[1], "--kiv") == 0) {
        QApplication app(argc, argv);
        SceneRenderer::choose(); // drawn as the program draws here
        return runScene();
    }
    if (argc == 3 && qstrcmp(argv[1], "--reference") == 0) {
        QCoreApplication app(argc, argv);
        return runReference(QString::fromLocal8Bit(argv[2]));
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    QTemporaryDir dir;
    double worstFrame = 0, worstStall = 0, worstRatio = 0;
    for (int round = 0; round < rounds; ++round) {
        if (SceneBench::runChild({QStringLiteral("--generate")}).isEmpty())
            return 1;
        // Figures: chat frame gap, main frame gap, stall, listed ms, stored ms, listed, stored,
        // the processor time of the GUI thread, the receive worker and the store's writer.
        const QStringList k = SceneBench::runChild({QStringLiteral("--kiv")});
        const QStringList r = SceneBench::runChild({QStringLiteral("--reference"), dir.path()});
        if (k.size() < 10 || r.isEmpty())
            return 1;
        const double frame = std::max(k.at(0).toDouble(), k.at(1).toDouble());
        const double ratio = k.at(4).toDouble() / r.at(0).toDouble();
        worstFrame = std::max(worstFrame, frame);
        worstStall = std::max(worstStall, k.at(2).toDouble());
        worstRatio = std::max(worstRatio, ratio);
        std::printf("round %d: longest frame gap chat %s / main %s ms, GUI stall %s ms; "
                    "in the chat's list after %s ms, stored after %s ms (%s listed, %s in the "
                    "database; on a processor: GUI thread %s, receive worker %s, store's writer %s "
                    "ms); reference insert loop %s ms (%.2fx)\n",
                    round + 1, qPrintable(k.at(0)), qPrintable(k.at(1)), qPrintable(k.at(2)),
                    qPrintable(k.at(3)), qPrintable(k.at(4)), qPrintable(k.at(5)),
                    qPrintable(k.at(6)), qPrintable(k.at(7)), qPrintable(k.at(8)),
                    qPrintable(k.at(9)), qPrintable(r.at(0)), ratio);
    }
    std::printf("burst of %d messages, %d rounds: longest frame gap %.1f ms (goal <= 50 ms), "
                "longest GUI stall %.1f ms; stored in at most %.2fx the bare insert loop's time "
                "(goal <= 2x)\n",
                kBurst, rounds, worstFrame, worstStall, worstRatio);
    return 0;
}
