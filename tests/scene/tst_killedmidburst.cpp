// A client killed (SIGKILL) at a random moment of a burst of incoming
// messages: after a restart, every message it had drawn is in its history,
// and the database is whole. The moments are random, the rounds several; the
// seed is printed so a failing round can be run again (KIV_KILL_SEED).
// ctest-timeout: 600
#include "drivenprogram.h"
#include "store/messagestore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Arguments: "burst", the number of the first message it adds, an OA
// address that answers nothing.
const char driverScene[] = R"(
import QtQuick 2.12

Driver {
    id: driver
    readonly property var args: Qt.application.arguments
    property int next: Number(args[2])
    property var window: null

    Component.onCompleted: {
        if (!makeScene())
            return;
        // Signed in as far as the history is concerned; no server is needed.
        var session = scene.session;
        session.serverAddress = args[3];
        session.account = "user8";
        session.sessionId = "sid";
        session.userId = "8";
        session.orgId = "1";
        session.displayName = "我";
        session.connected = true;
        session.phase = "signedIn";
        window = scene.messenger.openChat("25");
        say("ready " + (window ? window.model.count : -1));
        burst.start();
    }

    // A row in the open chat's list is a message on screen.
    Connections {
        target: driver.window ? driver.window.model : null
        function onRowsInserted(parent, first, last) {
            for (var i = first; i <= last; i++)
                driver.say("drawn " + driver.window.model.get(i).uuid);
        }
    }

    // As received messages come: a few at a time, as fast as the loop turns.
    Timer {
        id: burst
        interval: 1
        repeat: true
        onTriggered: {
            for (var k = 0; k < 10; k++, driver.next++)
                driver.scene.messenger.addIncoming({
                    "uuid": "k-" + driver.next, "peerId": "25", "outgoing": false, "kind": "text",
                    "text": "消息 " + driver.next, "sendTime": 1700000000 + driver.next, "sender": "李四",
                    "status": "", "unread": false });
        }
    }
}
)";

// The account whose message database missing opens; MessageStore derives the file's path from it.
const QString account = QStringLiteral("1pq8");

// Collects, in log order, the word after each "DRIVER drawn " mark, ending at whitespace or at the
// end of the text; for example "DRIVER drawn k-5\n" yields "k-5". Repeats are kept, and an empty
// log gives an empty list.
QStringList drawnIn(const QString &log)
{
    QStringList uuids;
    const QString mark = QStringLiteral("DRIVER drawn ");
    // Searching again from at + 1 moves on to the next mark.
    for (int at = log.indexOf(mark); at >= 0; at = log.indexOf(mark, at + 1)) {
        const int start = at + mark.size();
        int end = start;
        while (end < log.size() && !log.at(end).isSpace())
            ++end;
        uuids << log.mid(start, end - start);
    }
    return uuids;
}

} // namespace

// Runs the same client in four rounds, killing each mid-burst and checking its database after
// every kill.
class TestKilledMidBurst : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built once in initTestCase; every round starts the same executable.
    DrivenProgram m_program;

    QString home() const { return QDir::homePath(); }

    // The uuids of `wanted` the history lacks, and its integrity check's answer.
    static QStringList missing(const QStringList &wanted, QString *integrity)
    {
        QStringList lacking;
        const QString name = QStringLiteral("check");
        {
            // The named connection keeps this check apart from any default connection; the inner
            // block ends every use of db and the queries before removeDatabase is called.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(MessageStore::databaseFile(account));
            // If the file does not open, every wanted uuid counts as lacking and integrity holds
            // the open error, so both of the caller's checks fail.
            if (!db.open()) {
                *integrity = db.lastError().text();
                return wanted;
            }
            QSqlQuery check(db);
            *integrity = check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next()
                             ? check.value(0).toString()
                             : check.lastError().text();
            QSqlQuery find(db);
            // Prepared once and executed once for each uuid.
            find.prepare(QStringLiteral("SELECT 1 FROM messages WHERE uuid = ?"));
            for (const QString &uuid : wanted) {
                find.addBindValue(uuid);
                // A uuid with no row, or one whose lookup failed, counts as lacking.
                if (!find.exec() || !find.next())
                    lacking << uuid;
            }
        }
        QSqlDatabase::removeDatabase(name);
        return lacking;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_program.make(m_dir.filePath(QStringLiteral("program")), driverScene));
    }

    void drawnMessagesSurviveTheKill()
    {
        // Taken from KIV_KILL_SEED to repeat a run, otherwise from the system generator; it is
        // printed before the rounds so a failure can be replayed.
        const quint32 seed = qEnvironmentVariableIsSet("KIV_KILL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("KIV_KILL_SEED"))
                                 : QRandomGenerator::system()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        const QString logFolder = home() + QStringLiteral("/Documents/morvane_kiv/log");
        // All rounds share one database, so each restart begins from what the previous kill left.
        for (int round = 0; round < 4; ++round) {
            // Clearing the log folder each round means drawnIn sees only this round's lines.
            QDir(logFolder).removeRecursively();
            QProcess client;
            client.setProcessChannelMode(QProcess::ForwardedChannels);
            // Each round starts its uuids at round × 1000000, so they do not clash with earlier
            // rounds' uuids while a round adds fewer than a million messages.
            client.start(m_program.executable(),
                         {QStringLiteral("burst"), QString::number(round * 1000000),
                          QStringLiteral("http://127.0.0.1:9")});
            QVERIFY(client.waitForStarted());
            // Killed once it has drawn some number of messages, up to a few bursts' worth.
            const int killAt = 1 + int(random.bounded(3000u));
            QElapsedTimer clock;
            clock.start();
            QString log;
            // The whole log is reread every 20 ms; the loop ends at the target count, when the
            // client exits or after two minutes.
            while (drawnIn(log).size() < killAt && client.state() == QProcess::Running &&
                   clock.elapsed() < 120000) {
                QTest::qWait(20);
                log = DrivenProgram::logText(home());
            }
            // The loop also ends when the client exits or time runs out; a client that is no
            // longer running fails here, with the driver's lines shown.
            QVERIFY2(client.state() == QProcess::Running,
                     qPrintable(QStringLiteral("the client stopped: ") +
                                DrivenProgram::driverLines(home())));
            // From the second round on, the history already holds earlier messages, so the opened
            // chat must report a count that is neither 0 nor -1, the value said when no window
            // opened.
            if (round > 0)
                QVERIFY2(log.contains(QStringLiteral("DRIVER ready ")) &&
                             !log.contains(QStringLiteral("DRIVER ready 0")) &&
                             !log.contains(QStringLiteral("DRIVER ready -1")),
                         "the restarted client shows the history it had");
            // On Unix kill sends SIGKILL, so the client runs no code on its way out.
            client.kill();
            QVERIFY(client.waitForFinished(30000));
            // What it logged up to its end.
            const QStringList drawn = drawnIn(DrivenProgram::logText(home()));
            // The count can be above killAt, because polling lags behind the burst.
            QVERIFY2(drawn.size() >= killAt, qPrintable(QString::number(drawn.size())));
            QString integrity;
            const QStringList lacking = missing(drawn, &integrity);
            QCOMPARE(integrity, QStringLiteral("ok"));
            QVERIFY2(lacking.isEmpty(),
                     qPrintable(QStringLiteral("round %1: %2 of %3 drawn messages lost, e.g. %4")
                                    .arg(round)
                                    .arg(lacking.size())
                                    .arg(drawn.size())
                                    .arg(lacking.value(0))));
            qInfo("round %d: killed after %d drawn messages, all kept", round, int(drawn.size()));
        }
    }
};

int main(int argc, char **argv)
{
    // The history's folder is the program's.
    QCoreApplication app(argc, argv);
    // Set before any test runs, so the database and log paths derived from these names match the
    // client's.
    QCoreApplication::setApplicationName(QStringLiteral("KIV"));
    QCoreApplication::setOrganizationName(QStringLiteral("OA办公Morvane"));
    TestKilledMidBurst test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedmidburst.moc"
