// A working day compressed, against the real program: kiv signed in to a
// local Prosody (through a relay the test can cut) and the OA development
// server, with 200 colleagues as real messaging accounts. Over 50 rounds the
// colleagues send 20,000 text messages in bursts, spread over 200
// conversations, and 200 pictures the client fetches from the OA server; 500
// chat windows are opened and closed; the connection is cut 50 times and the
// client comes back each time. After the first tenth of the day the program's
// resident memory, threads and open files are taken as the baseline; at the
// end its memory may have grown by 30 MiB at most, and its threads and open
// files must be back where they were. The figures are printed.
//
// The program runs a copy of itself whose scene folder holds the real scene
// under "scene/" and, as its main.qml, a driver that signs in through the
// sign-in page and carries out the orders the test writes to a file: open and
// close chat windows, collect the script engine's garbage before a
// measurement, quit. It says what it did and counts what it received in
// "DRIVER ..." lines of the program's log. The colleagues are plain gloox
// clients all driven from the test's thread (XmppCrowd).
//
// It takes about five minutes here: outside the default run (label "long").
// ctest-labels: long
// ctest-timeout: 2400

#include "drivenprogram.h"
#include "im/chatbody.h"
#include "oadevserver.h"
#include "prosodyserver.h"
#include "pulseserver.h"
#include "tcprelay.h"
#include "xmppcrowd.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

// Per round: 2 × 200 = 400 texts in four bursts of 100, 4 pictures and 10 windows. Over 50 rounds
// that gives 20,000 texts, 200 pictures and 500 windows. The growth limit is 30 × 1024 = 30,720
// KiB, which is 30 MiB.
constexpr int kColleagues = 200;
constexpr int kRounds = 50;
constexpr int kWarmUpRounds = 5;
constexpr int kTextsPerConversationAndRound = 2;
constexpr int kBurst = 100;
constexpr int kPicturesPerRound = 4;
constexpr int kWindowsPerRound = 10;
constexpr qint64 kGrowthLimitKiB = 30 * 1024;

// Prefix of every messaging account name, through nodeOf.
const QString organisation = QStringLiteral("1");
const QString messagingPassword = QStringLiteral("574913");
const QString user = QStringLiteral("8000");

// Index 0 gives "8001" and index 199 gives "8200", so no colleague shares the user's id "8000".
QString colleagueId(int index)
{
    return QString::number(8001 + index);
}

QString colleagueName(int index)
{
    // The display name, counted from 1: index 0 gives "同事1".
    return QStringLiteral("同事%1").arg(index + 1);
}

// The messaging account name. For user "8000" it is "1pq8000", and aWorkingDay adds "@localhost"
// to make the full address.
QString nodeOf(const QString &id)
{
    return organisation + QStringLiteral("pq") + id;
}

// The driver compares only the file's size, then reads the whole file and carries out just the
// line at nextOrder, one order per read. A written file ends in a newline, so split gives a
// trailing empty line. For "1 collect\n2 quit\n" there are three parts. At nextOrder 0, 0 + 2 >= 3
// is false, so ordersSize stays old and the next tick reads the file again for order 2. At
// nextOrder 1 it becomes true.
const char driverScene[] = R"(
import QtQuick 2.12
import FileIo 1.0

// Arguments: "longday", OA address, user, password, orders file, its address.
// Orders, one a line: "<number> windows <peer,peer,...>" opens the chat
// window of each peer in turn, lets it draw, and closes it; "<number> collect"
// collects the script engine's garbage; "<number> quit" quits as the tray's
// quit does; any other is only answered. Each is answered with
// "DRIVER done <number> <counts>"; the counts also come by themselves, at
// most four times a second, while messages, pictures and connections change.
Driver {
    id: driver
    readonly property var args: Qt.application.arguments
    property int nextOrder: 0
    property bool busy: false
    property string orderNumber: ""
    property var peersLeft: []
    property var openWindow: null

    property int arrived: 0
    property int pictures: 0
    property int pictureFailures: 0
    property int connects: 0
    property int windowsShown: 0
    property int windowsUndrawn: 0
    property int windowsNotMade: 0

    function counts() {
        var messenger = scene.messenger;
        var held = messenger.history.heldPeers();
        var models = held.length, rows = 0;
        for (var i = 0; i < held.length; i++)
            rows += messenger.modelFor(held[i]).count;
        return "arrived=" + arrived + " pictures=" + pictures + " pictureFailures=" + pictureFailures
                + " connects=" + connects + " connected=" + (scene.session.connected ? 1 : 0)
                + " shown=" + windowsShown + " undrawn=" + windowsUndrawn + " notMade=" + windowsNotMade
                + " open=" + Object.keys(messenger.windows).length + " models=" + models + " rows=" + rows;
    }

    function changed() {
        if (!reportTimer.running)
            reportTimer.start();
    }

    Timer {
        id: reportTimer
        interval: 250
        onTriggered: driver.say("counts " + driver.counts())
    }

    Component.onCompleted: {
        if (!makeScene()) {
            Qt.quit();
            return;
        }
        signIn(args[2], args[3], args[4]);
    }

    Connections {
        target: driver.scene ? driver.scene.session : null
        function onPhaseChanged() {
            var session = driver.scene.session;
            if (session.signedIn) {
                driver.say("signed in");
                orderTimer.start();
            } else if (session.failed) {
                driver.say("failed " + session.message);
            }
        }
        function onConnectedChanged() {
            if (driver.scene.session.connected && driver.scene.session.signedIn)
                driver.connects++;
            driver.changed();
        }
    }

    Connections {
        target: driver.scene ? driver.scene.messenger : null
        function onMessagesArrived(peerId, count) {
            driver.arrived += count;
            driver.changed();
        }
    }

    Connections {
        target: driver.scene ? driver.scene.transfers : null
        function onFinished(uuid, ok, detail) {
            if (ok)
                driver.pictures++;
            else
                driver.pictureFailures++;
            driver.changed();
        }
    }

    // ---- orders

    // The orders file is read only when it has grown: a request every few
    // hundred milliseconds would leave garbage the measurement counts.
    FileIo { id: files }
    property int ordersSize: 0

    Timer {
        id: orderTimer
        interval: 200
        repeat: true
        onTriggered: {
            var size = files.getfilesize(driver.args[5]);
            if (!driver.busy && size !== driver.ordersSize)
                driver.readOrders(size);
        }
    }

    function readOrders(size) {
        var request = new XMLHttpRequest();
        request.onreadystatechange = function () {
            if (request.readyState !== XMLHttpRequest.DONE || busy)
                return;
            var lines = request.responseText.split("\n");
            if (nextOrder < lines.length && lines[nextOrder] !== "") {
                if (nextOrder + 2 >= lines.length)
                    ordersSize = size; // nothing more after this one
                carryOut(lines[nextOrder].split(" "));
            }
        };
        request.open("GET", args[6]);
        request.send();
    }

    function carryOut(words) {
        busy = true;
        nextOrder++;
        orderNumber = words[0];
        if (words[1] === "windows") {
            peersLeft = words[2].split(",");
            openNext();
        } else if (words[1] === "collect") {
            // What the script engine has let go of, before a measurement.
            gc();
            Qt.callLater(finishOrder);
        } else if (words[1] === "quit") {
            orderTimer.stop();
            say("done " + orderNumber + " " + counts());
            scene.main_quit();
        } else {
            finishOrder();
        }
    }

    function finishOrder() {
        say("done " + orderNumber + " " + counts());
        busy = false;
    }

    // One window at a time, as a user goes from one conversation to the
    // next: opened, drawn, looked at for a moment, closed.
    function openNext() {
        if (peersLeft.length === 0) {
            // Closed windows are destroyed later; the answer waits for that.
            Qt.callLater(finishOrder);
            return;
        }
        var peer = peersLeft.shift();
        var window = scene.messenger.openChat(peer);
        if (!window) {
            windowsNotMade++;
            Qt.callLater(openNext);
            return;
        }
        openWindow = window;
        window.frameSwapped.connect(drawn);
        undrawnTimer.restart();
    }

    function drawn() {
        var window = openWindow;
        if (window === null)
            return;
        window.frameSwapped.disconnect(drawn);
        undrawnTimer.stop();
        windowsShown++;
        lookTimer.start();
    }

    Timer {
        id: undrawnTimer
        interval: 5000
        onTriggered: {
            driver.windowsUndrawn++;
            driver.openWindow.frameSwapped.disconnect(driver.drawn);
            lookTimer.start();
        }
    }

    Timer {
        id: lookTimer
        interval: 150
        onTriggered: {
            var window = driver.openWindow;
            driver.openWindow = null;
            window.close();
            Qt.callLater(driver.openNext);
        }
    }
}
)";

// An OA account whose password is "pw" followed by the id. uploadPictures and startKiv log in with
// it. messagingPassword is only for the Prosody accounts.
QJsonObject colleague(const QString &id, const QString &name)
{
    return {{QStringLiteral("userId"), id},
            {QStringLiteral("orgId"), organisation},
            {QStringLiteral("name"), name},
            {QStringLiteral("password"), QStringLiteral("pw") + id}};
}

// The session goes in each request by hand, as the client does it.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Refuses every cookie the server sets, so the jar stays empty and only the Cookie header set
    // by hand carries the session.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// VmRSS is given in kB, for example "VmRSS:   123456 kB". After mid(6) and trimmed this is "123456
// kB", and the first word gives 123456. Returns -1 if the process is gone or the line is missing.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// QDir::System is needed: fd entries for sockets and pipes are links to no file, and without it
// they would be left out of the count.
int entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// Linux only: /proc/<pid>/task has one entry per thread.
int threadCount(qint64 pid)
{
    return entriesIn(QStringLiteral("/proc/%1/task").arg(pid));
}

// One entry per open descriptor.
int openFiles(qint64 pid)
{
    return entriesIn(QStringLiteral("/proc/%1/fd").arg(pid));
}

// What the program holds open, by kind: "socket", "pipe", "anon_inode:[eventfd]",
// or the file's path.
QMap<QString, int> openFileKinds(qint64 pid)
{
    QMap<QString, int> kinds;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // As the link says it: Qt would make "socket:[123]" a path in the folder.
        char link[4096];
        // readlink does not add a terminating NUL, so only length bytes are used. On failure it
        // returns -1, which qMax turns into an empty name.
        const ssize_t length =
            ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
        QString target = QString::fromLocal8Bit(link, int(qMax<ssize_t>(length, 0)));
        // Drops the inode number, so every socket counts under "socket", for example
        // "socket:[4711]" becomes "socket". "anon_inode:[eventfd]" is kept as it is, because its
        // brackets hold no digits.
        target.replace(QRegularExpression(QStringLiteral(":\\[\\d+\\]$")), QString());
        ++kinds[target];
    }
    return kinds;
}

// Threads by name.
QMap<QString, int> threadNames(qint64 pid)
{
    QMap<QString, int> names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    // comm holds the thread's name. Threads that share a name are counted together. A thread that
    // ends between the listing and the open is skipped.
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll().trimmed())];
    }
    return names;
}

// Reports every key whose count changed, with its sign, in key order. For example, before {pipe 2,
// socket 3} and after {socket 5} give "pipe -2, socket +2". Returns "none" when nothing changed.
QString difference(const QMap<QString, int> &before, const QMap<QString, int> &after)
{
    QStringList changes;
    // The copy only serves to collect the union of keys. Its values are never read, so overwriting
    // them with 0 is harmless.
    QMap<QString, int> all = before;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        all.insert(it.key(), 0);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const int change = after.value(it.key()) - before.value(it.key());
        if (change != 0)
            changes
                << QStringLiteral("%1 %2%3").arg(it.key()).arg(change > 0 ? "+" : "").arg(change);
    }
    return changes.isEmpty() ? QStringLiteral("none") : changes.join(QStringLiteral(", "));
}

// The lines the driver adds to the program's logs, read as they grow.
class DriverLog
{
public:
    void setFolder(const QString &folder) { m_folder = folder; }

    // Remembers, per file, the offset already read and any unfinished last line. Each call
    // therefore returns only lines completed since the last call, with the unfinished tail joined
    // to the next read. If no newline arrived, end is -1, so all the text stays partial and
    // nothing is returned. A file that cannot be opened or sought is retried on the next call.
    QStringList newLines()
    {
        QStringList lines;
        const QDir logs(m_folder);
        for (const QString &name : logs.entryList(QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (!file.open(QIODevice::ReadOnly) || !file.seek(m_read.value(name)))
                continue;
            QByteArray text = m_partial.value(name) + file.readAll();
            m_read[name] = file.pos();
            const int end = text.lastIndexOf('\n');
            m_partial[name] = text.mid(end + 1);
            text.truncate(end + 1);
            for (const QByteArray &line : text.split('\n')) {
                const int at = line.indexOf("DRIVER ");
                if (at >= 0)
                    lines << QString::fromUtf8(line.mid(at + 7)).trimmed(); // lines end in CR LF
            }
        }
        return lines;
    }

private:
    QString m_folder;
    // Bytes already consumed, per log file name.
    QMap<QString, qint64> m_read;
    // The text after the last newline, waiting for the rest of its line.
    QMap<QString, QByteArray> m_partial;
};

// The program's figures at one moment, with the per-name breakdowns used to report what changed.
struct Figures
{
    qint64 residentKiB = 0;
    int threads = 0;
    int files = 0;
    QMap<QString, int> threadNames;
    QMap<QString, int> fileKinds;
};

// What the OA server returned for one upload. These values are later sent as a picture message.
struct Picture
{
    QString url;
    QString name;
    qint64 size = 0;
    int height = 0;
};

} // namespace

class TestLongDay : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    PulseServer m_pulse;
    ProsodyServer m_prosody;
    OaDevServer m_oa;
    // The client reaches Prosody only through this relay, while the colleagues connect to
    // Prosody's own port. Cutting the relay therefore breaks only the client's connection.
    std::unique_ptr<TcpRelay> m_relay;
    std::unique_ptr<XmppCrowd> m_crowd;
    QNetworkAccessManager m_network;
    QList<Picture> m_pictures;
    DrivenProgram m_program;
    QString m_home;
    QString m_ordersPath;
    QStringList m_orders;
    QProcess m_kiv;
    DriverLog m_log;
    // Kept so that state() can show the last lines and carriedOut can find answers.
    QStringList m_said;             // every line the driver said
    QMap<QString, qint64> m_counts; // its latest counts
    QString m_countsLine;

    // Runs the event loop for at most 30 s. readAll still works after deleteLater, because
    // deletion waits for the event loop. On time-out, what it returns is usually empty, and
    // callers treat that as failure.
    QByteArray wait(QNetworkReply *reply)
    {
        QElapsedTimer clock;
        clock.start();
        while (!reply->isFinished() && clock.elapsed() < 30000)
            QTest::qWait(5);
        reply->deleteLater();
        return reply->readAll();
    }

    // The colleagues' pictures, uploaded to the OA server as their clients
    // would: each a different one, of a few tens of KiB, so every picture the
    // client shows is one it has not decoded before.
    bool uploadPictures()
    {
        // The manager takes ownership of the jar.
        m_network.setCookieJar(new NoCookies(&m_network));
        const QByteArray login = wait(m_network.get(QNetworkRequest(
            QUrl(m_oa.address() +
                 QStringLiteral("/api/login?username=%1&password=pw%1").arg(colleagueId(0))))));
        const QByteArray session = QJsonDocument::fromJson(login)
                                       .object()
                                       .value(QStringLiteral("sessionId"))
                                       .toString()
                                       .toLatin1();
        if (session.isEmpty())
            return false;
        // The fixed seed gives the same pictures on every run. Size and colours depend on i, so
        // every picture differs. For example, i = 85 gives 245 × 205 pixels.
        QRandomGenerator random(1207);
        for (int i = 0; i < kRounds * kPicturesPerRound; ++i) {
            QImage image(240 + i % 80, 180 + i % 60, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = qRgb((x + i * 7) % 256, (y * 2 + i) % 256, int(random.bounded(64)));
            }
            const QString name = QStringLiteral("照片%1.png").arg(i + 1);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
            part.setBody(bytes);
            form->append(part);
            QNetworkRequest request(
                QUrl(m_oa.address() + QStringLiteral("/api/upload?kind=picture")));
            request.setRawHeader("Cookie", "JSESSIONID1=" + session);
            QNetworkReply *reply = m_network.post(request, form);
            // The form is freed together with its reply, which wait() hands to deleteLater.
            form->setParent(reply);
            const QJsonObject stored = QJsonDocument::fromJson(wait(reply)).object();
            Picture picture;
            picture.url = stored.value(QStringLiteral("url")).toString();
            picture.name = name;
            picture.size = stored.value(QStringLiteral("file_size")).toVariant().toLongLong();
            picture.height = stored.value(QStringLiteral("file_height")).toInt();
            // An empty url means the upload was refused, so the set-up fails.
            if (picture.url.isEmpty())
                return false;
            m_pictures << picture;
        }
        return true;
    }

    void startKiv()
    {
        // A home of its own inside the temporary folder, so the program's settings, logs and
        // runtime files stay inside it.
        m_home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(m_home + QStringLiteral("/Documents/morvane_kiv"));
        QDir().mkpath(m_home + QStringLiteral("/runtime"));
        // Owner-only access, which the XDG rules ask of XDG_RUNTIME_DIR.
        QFile::setPermissions(m_home + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QSettings settings(m_home + QStringLiteral("/Documents/morvane_kiv/setting.ini"),
                               QSettings::IniFormat);
            // Through the relay, which the test cuts to break the connection.
            settings.setValue(QStringLiteral("IM/xmppPort"), QString::number(m_relay->port()));
            settings.setValue(QStringLiteral("IMRegistered/") + nodeOf(user), QStringLiteral("1"));
            settings.sync();
            ProsodyServer::trustIn(settings.fileName());
        }
        m_log.setFolder(m_home + QStringLiteral("/Documents/morvane_kiv/log"));
        m_ordersPath = m_dir.filePath(QStringLiteral("orders.txt"));
        // The orders file exists, empty, before the program starts, so the driver's first size
        // check finds it.
        writeOrders();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
        // Removed so that the Documents folder the settings were written to is the one under the
        // new HOME.
        environment.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
        // The driver reads its orders from a local file.
        environment.insert(QStringLiteral("QML_XHR_ALLOW_FILE_READ"), QStringLiteral("1"));
        m_kiv.setProcessEnvironment(environment);
        m_kiv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_kiv.setStandardOutputFile(QProcess::nullDevice());
        // These arguments become the driver's args[1] to args[6]: args[5] is the path used for the
        // size check, and args[6] is the file URL its request reads.
        m_kiv.start(m_program.executable(),
                    {QStringLiteral("longday"), m_oa.address(), user, QStringLiteral("pw") + user,
                     m_ordersPath, QUrl::fromLocalFile(m_ordersPath).toString()});
    }

    // Rewrites the whole list every time. QSaveFile writes to a temporary file and renames it on
    // commit, so the driver never reads a half-written file.
    void writeOrders()
    {
        QSaveFile file(m_ordersPath);
        file.open(QIODevice::WriteOnly);
        for (const QString &order : m_orders)
            file.write(order.toUtf8() + '\n');
        file.commit();
    }

    // Gives the driver an order; its number, which its answer carries.
    QString order(const QString &what)
    {
        // Numbers start at 1 and match the line, so the third order is "3 …".
        const QString number = QString::number(m_orders.size() + 1);
        m_orders << number + QLatin1Char(' ') + what;
        writeOrders();
        return number;
    }

    // Both "counts …" and "done <n> …" lines carry counts, and in the second kind they start at
    // the third word. Only the latest value of each name is kept.
    void readDriver()
    {
        for (const QString &line : m_log.newLines()) {
            m_said << line;
            QString counts;
            if (line.startsWith(QLatin1String("counts ")))
                counts = line.mid(7);
            else if (line.startsWith(QLatin1String("done ")))
                counts = line.section(QLatin1Char(' '), 2);
            if (counts.isEmpty())
                continue;
            m_countsLine = counts;
            for (const QString &pair : counts.split(QLatin1Char(' '))) {
                const int at = pair.indexOf(QLatin1Char('='));
                if (at > 0)
                    m_counts[pair.left(at)] = pair.mid(at + 1).toLongLong();
            }
        }
    }

    // -1 until the driver has reported the name, so a wait for count >= expected keeps waiting
    // until the first report arrives.
    qint64 count(const char *name) const { return m_counts.value(QLatin1String(name), -1); }

    bool said(const QString &line) const { return m_said.contains(line); }

    bool carriedOut(const QString &number) const
    {
        // The trailing space stops "done 1" from matching the answer to order 12.
        const QString answer = QStringLiteral("done ") + number + QLatin1Char(' ');
        return std::any_of(m_said.cbegin(), m_said.cend(),
                           [&](const QString &line) { return line.startsWith(answer); });
    }

    // Waits for a condition, meanwhile reading what the colleagues were sent
    // and what the driver said; false on time-out or when the program ended.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The colleagues are driven from this thread, so they only make progress while it
            // pumps them.
            m_crowd->pump();
            readDriver();
            if (condition())
                return true;
            if (clock.elapsed() > timeoutMs || m_kiv.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
    }

    // Used for failure messages. It shows the latest counts, what the colleagues received and the
    // last five driver lines.
    QString state() const
    {
        return QStringLiteral(
                   "driver: %1; colleagues were sent %2 messages and %3 errors (last: %4); "
                   "last lines: %5")
            .arg(m_countsLine)
            .arg(m_crowd->chatsReceived())
            .arg(m_crowd->errorsReceived())
            .arg(m_crowd->lastError())
            .arg(m_said.mid(m_said.size() - 5).join(QStringLiteral(" | ")));
    }

    // Once the program's threads and open files have stayed the same for a
    // few seconds (a thread pool lets its idle threads go after 30 s).
    Figures settledFigures(qint64 pid, int maxWaitMs)
    {
        // Garbage the script engine has let go of is collected first, so it is not counted as
        // growth.
        const QString collected = order(QStringLiteral("collect"));
        waitFor([&] { return carriedOut(collected); }, 30000);
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer stable;
        stable.start();
        int threads = threadCount(pid);
        int files = openFiles(pid);
        // Polls until threads and files stay unchanged for 5 s, or until maxWaitMs runs out. Every
        // change starts the 5 s again.
        while (clock.elapsed() < maxWaitMs && stable.elapsed() < 5000) {
            // The condition is never true, so this only keeps pumping and reading for 250 ms.
            waitFor([] { return false; }, 250);
            const int nowThreads = threadCount(pid);
            const int nowFiles = openFiles(pid);
            if (nowThreads != threads || nowFiles != files) {
                threads = nowThreads;
                files = nowFiles;
                stable.restart();
            }
        }
        // Measured again after settling, rather than reusing the last poll.
        Figures figures;
        figures.residentKiB = residentKiB(pid);
        figures.threads = threadCount(pid);
        figures.files = openFiles(pid);
        figures.threadNames = threadNames(pid);
        figures.fileKinds = openFileKinds(pid);
        return figures;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X server (xvfb-run)");
        // The client plays its new-message sound to a sound server, as on a desktop.
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.log()));
        // Prosody starts before the relay, which needs its port. The accounts are made before the
        // OA server and the colleagues sign in.
        QVERIFY(m_prosody.start());
        m_relay = std::make_unique<TcpRelay>(m_prosody.port());
        QVERIFY(m_relay->start());

        // The user's own OA account comes first, followed by the 200 colleagues.
        QJsonArray colleagues{colleague(user, QStringLiteral("值班的我"))};
        QStringList nodes;
        QVERIFY(m_prosody.addUser(nodeOf(user), messagingPassword));
        for (int i = 0; i < kColleagues; ++i) {
            colleagues << colleague(colleagueId(i), colleagueName(i));
            nodes << nodeOf(colleagueId(i));
            QVERIFY(m_prosody.addUser(nodes.last(), messagingPassword));
        }
        QVERIFY(m_oa.start(colleagues));
        m_crowd = std::make_unique<XmppCrowd>(m_prosody.port());
        QVERIFY2(m_crowd->connect(nodes, messagingPassword),
                 qPrintable(QStringLiteral("%1 of %2 colleagues signed in")
                                .arg(m_crowd->connectedCount())
                                .arg(kColleagues)));
        QVERIFY2(uploadPictures(), qPrintable(m_oa.log().right(2000)));

        QVERIFY(m_program.make(m_dir.filePath(QStringLiteral("app")), driverScene));
    }

    // The program is asked to end and killed if it has not ended after 10 s. The colleagues and
    // the relay go before the servers they are connected to.
    void cleanupTestCase()
    {
        if (m_kiv.state() != QProcess::NotRunning) {
            m_kiv.terminate();
            if (!m_kiv.waitForFinished(10000)) {
                m_kiv.kill();
                m_kiv.waitForFinished();
            }
        }
        m_crowd.reset();
        m_relay.reset();
        m_oa.stop();
        m_prosody.stop();
        m_pulse.stop();
    }

    void aWorkingDay()
    {
        QElapsedTimer day;
        day.start();
        startKiv();
        QVERIFY2(waitFor([this] { return said(QStringLiteral("signed in")); }, 90000),
                 qPrintable(state()));
        const qint64 pid = m_kiv.processId();
        // The full address of the user's messaging account, to which every colleague sends.
        const QString to = nodeOf(user) + QStringLiteral("@localhost");

        Figures baseline;
        qint64 baselineMs = 0;
        qint64 expectedArrivals = 0;
        qint64 expectedPictures = 0;
        int texts = 0;
        int windows = 0;
        QStringList trail;
        for (int round = 0; round < kRounds; ++round) {
            const QString tag = QStringLiteral("round %1: ").arg(round + 1);
            // Texts: every conversation gets its share, a burst at a time.
            int inBurst = 0;
            for (int k = 0; k < kTextsPerConversationAndRound; ++k) {
                for (int c = 0; c < kColleagues; ++c) {
                    // Unique per round, colleague and text, for example "day-3-17-1".
                    const QString uuid = QStringLiteral("day-%1-%2-%3").arg(round).arg(c).arg(k);
                    // The body is repeated 1 + (round + c + k) % 4 times. For round 0, c 3 and k
                    // 0, that is four copies.
                    const QString text =
                        QStringLiteral("第%1轮 %2：").arg(round + 1).arg(colleagueName(c)) +
                        QStringLiteral("下午的会议材料已经放到共享目录，请查收。")
                            .repeated(1 + (round + c + k) % 4);
                    m_crowd->sendChat(c, to,
                                      ChatBody::single(0, text, QDateTime::currentSecsSinceEpoch(),
                                                       colleagueName(c), uuid));
                    ++texts;
                    ++expectedArrivals;
                    // After every 100 sends, waits until the client has reported them all, so each
                    // round makes four such waits.
                    if (++inBurst == kBurst) {
                        inBurst = 0;
                        QVERIFY2(
                            waitFor([&] { return count("arrived") >= expectedArrivals; }, 120000),
                            qPrintable(tag + QStringLiteral("the texts did not all arrive; ") +
                                       state()));
                    }
                }
            }
            // Pictures, which the client fetches from the OA server.
            for (int p = 0; p < kPicturesPerRound; ++p) {
                const int index = round * kPicturesPerRound + p;
                // index runs from 0 to 199, so each of the 200 colleagues sends exactly one
                // picture.
                const int from = index % kColleagues;
                const Picture &picture = m_pictures.at(index);
                const QJsonObject data{{QStringLiteral("url"), picture.url},
                                       {QStringLiteral("name"), picture.name},
                                       {QStringLiteral("size"), picture.size},
                                       {QStringLiteral("height"), picture.height}};
                m_crowd->sendChat(
                    from, to,
                    ChatBody::single(
                        2, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)),
                        QDateTime::currentSecsSinceEpoch(), colleagueName(from),
                        QStringLiteral("picture-%1").arg(index)));
                ++expectedArrivals;
                ++expectedPictures;
            }
            QVERIFY2(
                waitFor(
                    [&] {
                        return count("arrived") >= expectedArrivals &&
                               count("pictures") + count("pictureFailures") >= expectedPictures;
                    },
                    120000),
                qPrintable(tag + QStringLiteral("the pictures did not all arrive; ") + state()));
            QCOMPARE(count("pictureFailures"), 0);
            // Equality, not just at least: every message must be counted exactly once.
            QCOMPARE(count("arrived"), expectedArrivals);
            // The client acknowledged every message before the connection breaks.
            QVERIFY2(waitFor([&] { return m_crowd->chatsReceived() >= expectedArrivals; }, 60000),
                     qPrintable(tag + QStringLiteral("receipts missing; ") + state()));
            QCOMPARE(m_crowd->errorsReceived(), 0);

            // Windows: from one conversation to the next, as the day goes.
            QStringList peers;
            // Round r opens colleagues r × 10 to r × 10 + 9, modulo 200. After 20 rounds every
            // conversation has had its window opened, and the cycle starts again.
            for (int w = 0; w < kWindowsPerRound; ++w)
                peers << colleagueId((round * kWindowsPerRound + w) % kColleagues);
            const QString number = order(QStringLiteral("windows ") + peers.join(QLatin1Char(',')));
            QVERIFY2(
                waitFor([&] { return carriedOut(number); }, 120000),
                qPrintable(tag + QStringLiteral("the windows were not all opened; ") + state()));
            windows += kWindowsPerRound;
            // A window that was not made counts in neither number, so it breaks this equality.
            QCOMPARE(count("shown") + count("undrawn"), qint64(windows));
            QCOMPARE(count("open"), 0);

            // The connection breaks; the client comes back by itself.
            m_relay->cutAll();
            // The count is expected to reach round + 1 after this round's cut, one per cut. Being
            // connected again is also required.
            QVERIFY2(
                waitFor([&] { return count("connects") >= round + 1 && count("connected") == 1; },
                        90000),
                qPrintable(tag + QStringLiteral("the client did not come back; ") + state()));

            // Baseline after round 5 of 50, the first tenth of the day.
            if (round + 1 == kWarmUpRounds) {
                baseline = settledFigures(pid, 60000);
                baselineMs = day.elapsed();
            }
            if ((round + 1) % 5 == 0) {
                trail << QStringLiteral("%1: %2 MiB %3 threads %4 files")
                             .arg(round + 1)
                             .arg(residentKiB(pid) / 1024.0, 0, 'f', 1)
                             .arg(threadCount(pid))
                             .arg(openFiles(pid));
                qInfo().noquote() << QStringLiteral("round %1 at %2 s")
                                         .arg(trail.last())
                                         .arg(day.elapsed() / 1000);
            }
        }

        // Threads and files that come and go get the time to go.
        Figures end = settledFigures(pid, 60000);
        // While the end figures are still above the baseline, allows up to another minute of
        // shorter settling rounds.
        QElapsedTimer back;
        back.start();
        while ((end.threads > baseline.threads || end.files > baseline.files) &&
               back.elapsed() < 60000)
            end = settledFigures(pid, 10000);
        const qint64 dayMs = day.elapsed();

        // Can be negative if memory went down.
        const qint64 growthKiB = end.residentKiB - baseline.residentKiB;
        const QString report =
            QStringLiteral(
                "long day: %1 texts and %2 pictures over %3 conversations, %4 chat windows, %5 "
                "reconnections in %6 s (baseline after round %7, at %8 s)\n"
                "  resident memory: %9 MiB after the warm-up, %10 MiB at the end, %11 MiB more "
                "(limit %12 MiB), %13 KiB per round after the warm-up\n"
                "  threads: %14 after the warm-up, %15 at the end (%16)\n"
                "  open files: %17 after the warm-up, %18 at the end (%19)\n"
                "  every 5 rounds: %20\n"
                "  driver at the end: %21")
                .arg(texts)
                .arg(expectedPictures)
                .arg(kColleagues)
                .arg(windows)
                .arg(count("connects"))
                .arg(dayMs / 1000)
                .arg(kWarmUpRounds)
                .arg(baselineMs / 1000)
                .arg(baseline.residentKiB / 1024.0, 0, 'f', 1)
                .arg(end.residentKiB / 1024.0, 0, 'f', 1)
                .arg(growthKiB / 1024.0, 0, 'f', 1)
                .arg(kGrowthLimitKiB / 1024)
                .arg(growthKiB / (kRounds - kWarmUpRounds))
                .arg(baseline.threads)
                .arg(end.threads)
                .arg(difference(baseline.threadNames, end.threadNames))
                .arg(baseline.files)
                .arg(end.files)
                .arg(difference(baseline.fileKinds, end.fileKinds))
                .arg(trail.join(QStringLiteral("; ")))
                .arg(m_countsLine);
        qInfo().noquote() << report;

        // Signs out and quits through the tray's quit.
        order(QStringLiteral("quit"));
        QVERIFY2(m_kiv.waitForFinished(30000), qPrintable(state()));
        QCOMPARE(m_kiv.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_kiv.exitCode(), 0);

        // Checked only after the program has exited, so a failure here does not leave it running.
        QVERIFY2(growthKiB <= kGrowthLimitKiB, "resident memory grew over the day");
        QVERIFY2(end.threads <= baseline.threads, "threads were left behind over the day");
        QVERIFY2(end.files <= baseline.files, "open files were left behind over the day");
    }
};

int main(int argc, char *argv[])
{
    // The day takes longer than the five minutes QtTest gives a test function.
    qputenv("QTEST_FUNCTION_TIMEOUT", "2400000");
    // A QApplication is built by hand instead of using QTEST_MAIN, so the variable above is set
    // before qExec runs.
    QApplication app(argc, argv);
    TestLongDay test;
    // Sets the source folder QFINDTESTDATA searches.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_longday.moc"
