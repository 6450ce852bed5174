// kiv at rest, on each screen a user leaves it on for hours, beside the bare
// Qt Quick window of bench_startup (a list and a text field): CPU ticks (of
// 100 a second, every thread) in the measured time and voluntary context
// switches a second (the times a thread went to sleep and was woken). The
// screens: the sign-in page; signed in with 500 conversations and the main
// window shown; with a chat window open; signed in while hidden in the tray;
// signed out after a sign-in the OA server refused. Each run starts a fresh home, lets the
// program settle, then measures; kiv and the bare window alternate so both
// meet the same load.
// Arguments: measured seconds (30), settling seconds (15), rounds (1), and the
// screens to measure (all unless named: signin,main,chat,tray,failed).
// Needs an X server (run under xvfb-run); the tray screen needs a tray, which
// the benchmark starts with `trayer` when it is installed.
// Goal: at most 3 ticks per 30 s and 2 wake-ups a second above the bare window.
#include "benchprocess.h"
#include "drivenprogram.h"
#include "oadevserver.h"
#include "prosodyserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// The chat accounts are named organisation + "pq" + node, here 1pq25 and 1pq26. The driver scene
// seeds its history under the literal "1pq" + user, so organisation must stay "1" for the seeded
// history to belong to the signed-in account.
const QString user = QStringLiteral("25");
const QString peer = QStringLiteral("26");
const QString organisation = QStringLiteral("1");
// Passed to kiv as its last argument. The seed loop in the scene starts from the conversations
// already present, so a second seeding tops the history up to this count instead of duplicating
// it.
constexpr int kConversations = 500;

// The program's scene is started by this driver ("scene/" holds the real one):
// it brings the scene to the screen named on the command line and says
// "DRIVER ready" in the log, then does nothing more.
const char driverScene[] = R"(
import QtQuick 2.12

// Arguments: "idle", screen, OA address, user, password, peer, conversations.
Driver {
    id: driver
    readonly property var args: Qt.application.arguments
    readonly property string screen: args[2]

    // Conversations with as many colleagues, written as received messages are.
    function seed(node, count) {
        chatHistory.open(node);
        for (var c = chatHistory.conversations.count; c < count; c++) {
            var from = String(1000 + c);
            chatHistory.rememberPeer(from, "同事" + c, "1");
            chatHistory.add({ "uuid": "seed-" + c, "peerId": from, "outgoing": false, "kind": "text",
                              "text": "和同事" + c + "的消息", "sendTime": 1690000000 + c,
                              "sender": "同事" + c, "status": "", "unread": c % 4 === 0 });
        }
        chatHistory.flush();
        chatHistory.close();
    }

    Component.onCompleted: {
        if (screen === "seed") {
            seed("1pq" + args[4], Number(args[7]));
            say("ready");
            return;
        }
        if (!makeScene())
            return;
        if (screen === "signin") {
            scene.frameSwapped.connect(function drawn() {
                scene.frameSwapped.disconnect(drawn);
                say("ready");
            });
            return;
        }
        signIn(args[3], args[4], screen === "failed" ? "not-" + args[5] : args[5]);
        // Sent to the tray while it signs in, as people do.
        if (screen === "tray") {
            scene.close();
            if (scene.visible)
                say("failed: the window stayed");
        }
    }

    Connections {
        target: driver.scene ? driver.scene.session : null
        function onPhaseChanged() {
            var session = driver.scene.session;
            if (session.failed) {
                driver.say(driver.screen === "failed" ? "ready" : "failed " + session.message);
            } else if (session.signedIn) {
                if (driver.screen === "chat")
                    driver.scene.messenger.openChat(driver.args[6]);
                driver.say("ready");
            }
        }
    }
}
)";

// Result of one run: either measured figures or the reason nothing could be measured.
struct Rest
{
    // True only when measureRest ran to the end, or returned at once for a run with no measured
    // time.
    bool ok = false;
    // Holds the driver's log lines, or a fixed message when the driver said nothing or the process
    // ended.
    QString problem;
    double ticks = 0; // in the measured time, every thread
    double wakeUpsPerSecond = 0;
    QStringList busiest; // threads that woke most, with their wake-ups a second
};

// CPU ticks of the whole process (user and system, every thread, living or ended).
long processTicks(pid_t pid)
{
    // Returns -1 when the file cannot be opened, which measureRest reads as the program having
    // ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command, which may hold spaces, in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the closing parenthesis and its space, index 0 is the state field, so indexes 11 and
    // 12 are user and system time in clock ticks. A line with 12 or fewer fields there gives -1.
    return fields.size() > 12 ? fields.at(11).toLong() + fields.at(12).toLong() : -1;
}

// Voluntary context switches of each thread alive now, by "name (id)".
QMap<QString, long> voluntarySwitches(pid_t pid)
{
    // Keyed by name and thread id, so two threads sharing a name are counted apart.
    QMap<QString, long> threads;
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile status(task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // Reset for each thread. The Name line comes before the switch count in each status file,
        // so the name is known when the count is stored.
        QString name;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:"))
                threads[QStringLiteral("%1 (%2)").arg(name, QFileInfo(task).fileName())] =
                    line.mid(24).trimmed().toLong();
        }
    }
    // A thread that ends between two calls is absent from the later map, so its last switches are
    // not counted.
    return threads;
}

// Owns the chat and OA servers, the program's copy, the seeded history and the tray. prepare must
// succeed before the other methods are used, since makeHome reads the chat port and the seeded
// folder.
class Bench
{
public:
    bool prepare()
    {
        // The servers start first because makeHome writes the chat server's port into each home.
        if (!m_dir.isValid() || !m_prosody.start() || !m_oa.start())
            return false;
        for (const QString &node : {user, peer})
            if (!m_prosody.addUser(organisation + QStringLiteral("pq") + node,
                                   QStringLiteral("574913")))
                return false;
        if (!m_program.make(m_dir.filePath(QStringLiteral("app")), driverScene))
            return false;
        // One history of 500 conversations, copied into every signed-in run's home.
        m_seeded = m_dir.filePath(QStringLiteral("seeded"));
        // Seeding is a kiv run with no measured time, so it ends as soon as the driver says ready.
        // The seeded home itself gets no history copy because there is none yet.
        return makeHome(m_seeded, false) && runKiv(m_seeded, QStringLiteral("seed"), 0, 0).ok;
    }

    // Without trayer this does nothing, hasTray stays false, and main skips the tray screen.
    void startTray()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            return;
        m_tray.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
                      QStringLiteral("--height"), QStringLiteral("24")});
        m_tray.waitForStarted();
        // One second is allowed for the tray to take its selection before any screen is measured.
        QThread::sleep(1); // its selection taken
    }
    bool hasTray() const { return m_tray.state() == QProcess::Running; }
    void stopTray()
    {
        m_tray.terminate();
        m_tray.waitForFinished();
    }

    // Waits at most 60 s for the driver's verdict, polling its log every 100 ms, and stops early
    // if kiv exits. Measurement starts only after "DRIVER ready", so settling time counts from the
    // moment the screen is reached.
    Rest runKiv(const QString &home, const QString &screen, int settle, int measure)
    {
        QProcess kiv;
        kiv.setProcessEnvironment(environment(home));
        kiv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kiv.setStandardOutputFile(QProcess::nullDevice());
        kiv.start(m_program.executable(),
                  {QStringLiteral("idle"), screen, m_oa.address(), user,
                   QStringLiteral("kiv") + user, peer, QString::number(kConversations)});
        Rest rest;
        QElapsedTimer clock;
        clock.start();
        QString said;
        while (clock.elapsed() < 60000 && kiv.state() != QProcess::NotRunning) {
            said = DrivenProgram::driverLines(home);
            if (said.contains(QStringLiteral("DRIVER ready")) ||
                said.contains(QStringLiteral("DRIVER failed")) ||
                said.contains(QStringLiteral("DRIVER no scene")))
                break;
            QThread::msleep(100);
        }
        // A failure, a missing scene, a timeout or an early exit all leave Rest.ok false, with the
        // driver's lines as the problem.
        if (!said.contains(QStringLiteral("DRIVER ready")))
            rest.problem = said.isEmpty() ? QStringLiteral("the driver said nothing") : said;
        else
            rest = measureRest(pid_t(kiv.processId()), settle, measure);
        kiv.terminate();
        // Ten seconds are allowed for an orderly exit before the process is killed, so a hung kiv
        // cannot stall the next run.
        if (!kiv.waitForFinished(10000)) {
            kiv.kill();
            kiv.waitForFinished();
        }
        return rest;
    }

    // The bare window has no ready signal, so a fixed two seconds stands in for it. A process that
    // fails to start returns a default Rest whose ok is false, and main reports it as the bare
    // window having ended.
    Rest runBare(int settle, int measure)
    {
        QTemporaryDir home;
        makeHome(home.path(), false);
        QProcess bare;
        bare.setProcessEnvironment(environment(home.path()));
        bare.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bare_quickwindow"),
                   QStringList());
        if (!bare.waitForStarted())
            return Rest();
        QThread::sleep(2); // its window shown
        const Rest rest = measureRest(pid_t(bare.processId()), settle, measure);
        bare.terminate();
        bare.waitForFinished();
        return rest;
    }

    bool makeHome(const QString &home, bool withHistory)
    {
        // setting.ini lives under Documents/morvane_kiv in the given home.
        QDir().mkpath(home + QStringLiteral("/Documents/morvane_kiv"));
        QDir().mkpath(home + QStringLiteral("/runtime"));
        // Owner-only access is what XDG_RUNTIME_DIR requires.
        QFile::setPermissions(home + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSettings settings(home + QStringLiteral("/Documents/morvane_kiv/setting.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("IM/xmppPort"), QString::number(m_prosody.port()));
        // The accounts exist: no registration on the default port.
        for (const QString &node : {user, peer})
            settings.setValue(QStringLiteral("IMRegistered/") + organisation +
                                  QStringLiteral("pq") + node,
                              QStringLiteral("1"));
        settings.sync();
        ProsodyServer::trustIn(settings.fileName());
        // The seed run wrote its history under .local, since XDG_DATA_HOME points into it, so
        // copying that folder gives a run the same 500 conversations.
        return !withHistory || DrivenProgram::copyFolder(m_seeded + QStringLiteral("/.local"),
                                                         home + QStringLiteral("/.local"));
    }

private:
    // Every XDG location is placed inside the given home, so runs never read or write the real
    // user's folders.
    QProcessEnvironment environment(const QString &home) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        return environment;
    }

    static Rest measureRest(pid_t pid, int settle, int measure)
    {
        Rest rest;
        // A run with no measured time is simply a success with zero figures. The seeding run
        // relies on this.
        if (measure <= 0) {
            rest.ok = true;
            return rest;
        }
        QThread::sleep(unsigned(settle));
        const long ticks = processTicks(pid);
        const QMap<QString, long> before = voluntarySwitches(pid);
        QThread::sleep(unsigned(measure));
        const long ticksAfter = processTicks(pid);
        const QMap<QString, long> after = voluntarySwitches(pid);
        // A failed read in either sample means the process was gone, and the counts are discarded.
        if (ticks < 0 || ticksAfter < 0) {
            rest.problem = QStringLiteral("the program ended");
            return rest;
        }
        rest.ok = true;
        rest.ticks = double(ticksAfter - ticks);
        QList<QPair<long, QString>> woken;
        for (auto thread = after.cbegin(); thread != after.cend(); ++thread) {
            // A thread born during the measured time counts from 0. For example, 60 switches over
            // 30 s adds 2.0 wake-ups a second.
            const long count = thread.value() - before.value(thread.key(), 0);
            rest.wakeUpsPerSecond += double(count) / measure;
            if (count > 0)
                woken.append({count, thread.key()});
        }
        // Descending by count. Ties fall to the thread key, also descending.
        std::sort(woken.begin(), woken.end(), std::greater<>());
        // At most the four busiest threads are kept, printed as wake-ups a second with one
        // decimal.
        for (const auto &thread : woken.mid(0, 4))
            rest.busiest << QStringLiteral("%1 %2/s")
                                .arg(thread.second)
                                .arg(double(thread.first) / measure, 0, 'f', 1);
        return rest;
    }

    QTemporaryDir m_dir;
    ProsodyServer m_prosody;
    OaDevServer m_oa;
    QProcess m_tray;
    DrivenProgram m_program;
    QString m_seeded;
};

// Returns the upper middle value for an even count: for [1, 2, 3, 4] it gives index 2, the value
// 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int measure = int(benchArgument(argc, argv, 1, 30));
    const int settle = int(benchArgument(argc, argv, 2, 15));
    const int rounds = int(benchArgument(argc, argv, 3, 1));
    // Screen names are split on commas and must match the table exactly. Without this argument,
    // every screen is measured.
    const QStringList only =
        argc > 4 ? QString::fromLocal8Bit(argv[4]).split(QLatin1Char(',')) : QStringList();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_idle needs an X server (run it under xvfb-run)\n");
        return 1;
    }
    Bench bench;
    if (!bench.prepare()) {
        std::fprintf(stderr, "the servers, the program's copy or the history could not be made\n");
        return 1;
    }
    // The tray is started once, before any screen, and stays up for every run.
    bench.startTray();

    // history decides whether a run's home gets the seeded conversations. The sign-in and failed
    // screens start without them.
    const struct
    {
        const char *name;
        const char *what;
        bool history;
    } screens[] = {
        {"signin", "sign-in page", false},
        {"main", "main window, 500 conversations", true},
        {"chat", "chat window open", true},
        {"tray", "hidden in the tray", true},
        {"failed", "signed out after a refused sign-in", false},
    };
    // With 10 s measured, scale is 3.0, so 2 ticks are reported as 6 per 30 s.
    const double scale = 30.0 / measure; // ticks per 30 s
    std::printf("At rest: CPU ticks per 30 s (100 a second) and wake-ups a second, %d s measured "
                "after %d s settling, median of %d round(s)\n",
                measure, settle, rounds);
    std::printf("%-38s %14s %14s %12s\n", "screen", "kiv", "bare window", "kiv above");
    bool allMet = true;
    for (const auto &screen : screens) {
        if (!only.isEmpty() && !only.contains(QLatin1String(screen.name)))
            continue;
        // A missing tray skips the screen without counting as a miss.
        if (QLatin1String(screen.name) == QLatin1String("tray") && !bench.hasTray()) {
            std::printf("%-38s skipped: no system tray (install trayer)\n", screen.what);
            continue;
        }
        QList<double> kivTicks, kivWakes, bareTicks, bareWakes;
        QStringList busiest;
        QString problem;
        // Rounds stop at the first problem, and earlier figures for that screen are then not
        // reported.
        for (int round = 0; round < rounds && problem.isEmpty(); ++round) {
            // In each round the bare window runs just before kiv, so both meet the same load on
            // the machine.
            const Rest bare = bench.runBare(settle, measure);
            QTemporaryDir home;
            bench.makeHome(home.path(), screen.history);
            const Rest kiv = bench.runKiv(home.path(), QLatin1String(screen.name), settle, measure);
            if (!kiv.ok || !bare.ok) {
                // kiv's problem is reported first. The bare window is named only when kiv itself
                // succeeded.
                problem = kiv.ok ? QStringLiteral("the bare window ended") : kiv.problem;
                break;
            }
            kivTicks << kiv.ticks * scale;
            // Only the last round's busiest threads are kept for the report.
            busiest = kiv.busiest;
            kivWakes << kiv.wakeUpsPerSecond;
            bareTicks << bare.ticks * scale;
            bareWakes << bare.wakeUpsPerSecond;
        }
        if (!problem.isEmpty()) {
            std::printf("%-38s FAILED: %s\n", screen.what, qPrintable(problem));
            allMet = false;
            continue;
        }
        const double ticksAbove = median(kivTicks) - median(bareTicks);
        const double wakesAbove = median(kivWakes) - median(bareWakes);
        // Each goal compares medians. Ticks are already scaled to 30 s, and both goals must hold
        // for the screen to pass.
        const bool met = ticksAbove <= 3 && wakesAbove <= 2;
        allMet = allMet && met;
        std::printf("%-38s %4.0f ticks %4.1f/s %4.0f ticks %4.1f/s %+4.0f ticks %+4.1f/s %s\n",
                    screen.what, median(kivTicks), median(kivWakes), median(bareTicks),
                    median(bareWakes), ticksAbove, wakesAbove, met ? "met" : "MISSED");
        if (!met)
            std::printf("%38s kiv's threads that woke most: %s\n", "",
                        qPrintable(busiest.join(QStringLiteral(", "))));
        // Each screen's line appears as soon as it is measured, even when the output is piped.
        std::fflush(stdout);
    }
    std::printf("goal: at most +3 ticks per 30 s and +2 wake-ups a second: %s\n",
                allMet ? "met" : "MISSED");
    bench.stopTray();
    // Exit status 2 marks a missed goal, which sets it apart from 1 for a setup failure.
    return allMet ? 0 : 2;
}
