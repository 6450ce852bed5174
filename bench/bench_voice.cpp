// Voice clip latencies against a PulseAudio daemon of the benchmark's own,
// each beside a reference measured in the same run, alternately for a number
// of rounds (10 unless given):
// - playing: from ChatVoiceMessage::playVoice on a clip on disk to its first
//   sample heard on the sound server's output, against a bare QAudioOutput
//   started on the same file;
// - sending: from ChatVoiceMessage::stopRecorder(true) after a one-second
//   recording, through ChatTransferFile::start, to the first byte of the
//   upload at a loopback server, against a bare QAudioRecorder stopped and
//   its finished file posted by a bare QNetworkAccessManager.
// And the same two through the real scene (its QML signed in to a local
// Prosody and the OA development server, a plain gloox client as the
// colleague), against the same references:
// - from releasing a chat window's hold-to-talk button after a second of
//   recording to the upload's first byte at the OA server (through a
//   loopback relay that notes it);
// - from clicking a received voice bubble, its clip already downloaded, to
//   its first sample heard.
// Goals: under 150 ms each, and no more than 50 ms above the reference.
// Then, through the scene, a recording with the sound server stopped: the
// longest time between two frames of the chat window (its recording tip
// blinks) until the failure is shown, beside the same while recording with
// the server answering. Goal: at most 100 ms, and the failure shown within a
// few seconds.
// Run it with a display (xvfb-run -a) to draw the scene as the program does;
// without one it runs offscreen.
#include "benchprocess.h"
#include "local/fileio.h"
#include "oa/chattransferfile.h"
#include "oadevserver.h"
#include "prosodyserver.h"
#include "pulseserver.h"
#include "sceneitems.h"
#include "shell/startuptable.h"
#include "temporaryhome.h"
#include "tonecheck.h"
#include "voice/chatvoicemessage.h"
#include "xmpppeer.h"

#include <QApplication>
#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QAudioRecorder>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Hears the sound server's output on a thread of its own and notes when the
// first loud sample after arm() arrived.
class OnsetDetector
{
public:
    bool start()
    {
        const QByteArray command =
            "exec parec --raw --format=s16le --rate=44100 --channels=1 --latency-msec=5 "
            "--device=" +
            PulseServer::outputMonitor().toLatin1() + " 2>/dev/null";
        m_pipe = ::popen(command.constData(), "r");
        if (!m_pipe)
            return false;
        m_reader = std::thread([this] { read(); });
        return true;
    }

    void stop()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_pipe)
            ::pclose(m_pipe);
        m_pipe = nullptr;
    }

    ~OnsetDetector() { stop(); }

    void arm()
    {
        m_onsetNs = 0;
        m_armed = true;
    }
    qint64 onsetNs() const { return m_onsetNs; }

private:
    void read()
    {
        const int fd = ::fileno(m_pipe);
        qint16 samples[2048];
        while (!m_stop) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(fd, samples, sizeof samples);
            const qint64 arrived = nowNs();
            if (got <= 0)
                return;
            const int count = int(got / 2);
            for (int i = 0; i < count && m_armed; ++i) {
                if (samples[i] > 1000 || samples[i] < -1000) {
                    // The chunk's last sample arrived now; this one that much earlier.
                    m_onsetNs = arrived - qint64(count - 1 - i) * 1000000000 / 44100;
                    m_armed = false;
                }
            }
        }
    }

    FILE *m_pipe = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<qint64> m_onsetNs{0};
};

// A socket listening on a free loopback port, or -1.
int listenOnLoopback(int *port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0)
        return -1;
    if (::bind(listener, (sockaddr *)&address, length) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, (sockaddr *)&address, &length) != 0) {
        ::close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// A loopback HTTP server on a thread of its own that notes when the first
// byte of each request arrived, reads it whole and answers as the OA server
// answers a stored voice clip.
class FirstByteServer
{
public:
    bool start()
    {
        m_listener = listenOnLoopback(&m_port);
        if (m_listener < 0)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    ~FirstByteServer() { stop(); }

    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/api/upload?kind=voice").arg(m_port);
    }
    qint64 firstByteNs() const { return m_firstByteNs; }
    int answered() const { return m_answered; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client >= 0)
                answer(client);
        }
    }

    void answer(int client)
    {
        QByteArray request;
        char buffer[65536];
        bool first = true;
        qint64 wanted = -1;
        while (!m_stop) {
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            if (first)
                m_firstByteNs = nowNs();
            first = false;
            request.append(buffer, int(got));
            const int headerEnd = request.indexOf("\r\n\r\n");
            if (wanted < 0 && headerEnd >= 0) {
                const QByteArray headers = request.left(headerEnd).toLower();
                const int at = headers.indexOf("content-length:");
                const qint64 body =
                    at < 0 ? 0 : headers.mid(at + 15).split('\r').first().trimmed().toLongLong();
                wanted = headerEnd + 4 + body;
            }
            if (wanted >= 0 && request.size() >= wanted)
                break;
        }
        const QByteArray body = R"({"status":"ok","voice_time":1})";
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body;
        ::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        ::close(client);
        ++m_answered;
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_firstByteNs{0};
    std::atomic<int> m_answered{0};
};

struct Sample
{
    QList<double> ms;
    int failed = 0;

    double median() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? -1 : sorted.at(sorted.size() / 2);
    }
    double best() const { return ms.isEmpty() ? -1 : *std::min_element(ms.begin(), ms.end()); }
};

QAudioFormat clipFormat()
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(44100);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

// One clip through the client: the time to its first heard sample.
void playOurs(ChatVoiceMessage *voice, OnsetDetector &ear, const QString &clip, Sample &sample)
{
    int finished = 0;
    const QMetaObject::Connection done =
        QObject::connect(voice, &ChatVoiceMessage::playVoiceFinished, [&finished] { ++finished; });
    ear.arm();
    const qint64 start = nowNs();
    voice->playVoice(clip);
    const bool heard = waitFor([&] { return ear.onsetNs() > 0 && finished > 0; }, 10000);
    QObject::disconnect(done);
    if (heard)
        sample.ms << (ear.onsetNs() - start) / 1e6;
    else
        ++sample.failed;
}

void playReference(OnsetDetector &ear, const QString &clip, Sample &sample)
{
    QFile file(clip);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(44)) {
        ++sample.failed;
        return;
    }
    QAudioOutput output(QAudioDeviceInfo::defaultOutputDevice(), clipFormat());
    ear.arm();
    const qint64 start = nowNs();
    output.start(&file);
    const bool heard =
        waitFor([&] { return ear.onsetNs() > 0 && output.state() != QAudio::ActiveState; }, 10000);
    output.stop();
    if (heard)
        sample.ms << (ear.onsetNs() - start) / 1e6;
    else
        ++sample.failed;
}

// Records a second, then stops and uploads: the time to the upload's first byte.
void sendOurs(ChatVoiceMessage *voice, FirstByteServer &server, int round, Sample &sample)
{
    voice->startRecorder(QStringLiteral("bench-%1").arg(round));
    pause(1000);
    const int answered = server.answered();
    bool replied = false;
    const QMetaObject::Connection done =
        QObject::connect(ChatTransferFile::getInstance(), &ChatTransferFile::sigReplyMessage,
                         [&replied] { replied = true; });
    const qint64 start = nowNs();
    const QString path = voice->stopRecorder(true);
    if (!path.isEmpty())
        ChatTransferFile::getInstance()->start(server.url(), path, QStringLiteral("bench"),
                                               QStringLiteral("u"));
    const bool sent =
        !path.isEmpty() && waitFor([&] { return server.answered() > answered && replied; }, 10000);
    QObject::disconnect(done);
    if (sent)
        sample.ms << (server.firstByteNs() - start) / 1e6;
    else
        ++sample.failed;
}

void sendReference(QNetworkAccessManager &network, FirstByteServer &server, const QString &folder,
                   int round, Sample &sample)
{
    QAudioRecorder recorder;
    QAudioEncoderSettings audio;
    audio.setCodec(QStringLiteral("audio/x-raw"));
    audio.setSampleRate(44100);
    audio.setChannelCount(1);
    recorder.setEncodingSettings(audio, QVideoEncoderSettings(), QStringLiteral("audio/x-wav"));
    const QString path = folder + QStringLiteral("/reference-%1.wav").arg(round);
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    recorder.record();
    pause(1000);
    const int answered = server.answered();
    const qint64 start = nowNs();
    recorder.stop();
    waitFor([&] { return recorder.status() == QMediaRecorder::LoadedStatus; }, 5000);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QNetworkRequest request(QUrl(server.url()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/wav"));
    QNetworkReply *reply = network.post(request, &file);
    const bool sent =
        waitFor([&] { return server.answered() > answered && reply->isFinished(); }, 10000);
    delete reply;
    if (sent)
        sample.ms << (server.firstByteNs() - start) / 1e6;
    else
        ++sample.failed;
}

// A loopback relay in front of the OA development server, on threads of its
// own: every connection is passed through both ways, and the arrival of the
// first upload request after arm() is noted.
class UploadRelay
{
public:
    bool start(int upstreamPort)
    {
        m_upstreamPort = upstreamPort;
        m_listener = listenOnLoopback(&m_port);
        if (m_listener < 0)
            return false;
        m_acceptor = std::thread([this] { accept(); });
        return true;
    }

    void stop()
    {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        std::lock_guard<std::mutex> lock(m_threadsLock);
        for (std::thread &pipe : m_pipes)
            pipe.join();
        m_pipes.clear();
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

    ~UploadRelay() { stop(); }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    void arm() { m_uploadNs = 0; }
    qint64 uploadNs() const { return m_uploadNs; }

private:
    void accept()
    {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_threadsLock);
            m_pipes.emplace_back([this, client] { pass(client); });
        }
    }

    void pass(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(m_upstreamPort));
        if (server < 0 || ::connect(server, (sockaddr *)&address, sizeof address) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            return;
        }
        char buffer[65536];
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(ends, 2, 50) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                const qint64 arrived = nowNs();
                if (got <= 0) {
                    closed = true;
                    break;
                }
                // Requests follow one another on a connection, each starting a read.
                static const char upload[] = "POST /api/upload";
                if (i == 0 && m_uploadNs == 0 && size_t(got) >= sizeof upload - 1 &&
                    std::memcmp(buffer, upload, sizeof upload - 1) == 0)
                    m_uploadNs = arrived;
                if (::send(ends[1 - i].fd, buffer, size_t(got), MSG_NOSIGNAL) != got)
                    closed = true;
            }
            if (closed)
                break;
        }
        ::close(client);
        ::close(server);
    }

    int m_listener = -1;
    int m_port = 0;
    int m_upstreamPort = 0;
    std::thread m_acceptor;
    std::mutex m_threadsLock;
    std::list<std::thread> m_pipes;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_uploadNs{0};
};

// The real scene, signed in as the user, with the colleague on the other end.
class SceneUnderTest
{
public:
    static constexpr const char *user = "9025";
    static constexpr const char *peer = "9026";

    bool start()
    {
        const auto colleague = [](const QString &id) {
            return QJsonObject{{QStringLiteral("userId"), id},
                               {QStringLiteral("orgId"), QStringLiteral("1")},
                               {QStringLiteral("name"), QStringLiteral("同事") + id},
                               {QStringLiteral("password"), QStringLiteral("pw") + id}};
        };
        if (!m_prosody.start() ||
            !m_oa.start(
                {colleague(QString::fromLatin1(user)), colleague(QString::fromLatin1(peer))}) ||
            !m_relay.start(m_oa.port()))
            return failed("the servers did not start");
        // Both accounts exist: the scene signs in without registering.
        const QString userNode = QStringLiteral("1pq") + QString::fromLatin1(user);
        const QString peerNode = QStringLiteral("1pq") + QString::fromLatin1(peer);
        if (!m_prosody.addUser(userNode, messagingPassword) ||
            !m_prosody.addUser(peerNode, messagingPassword))
            return failed("the accounts were not made");
        FileIo settings;
        settings.writeIniFile(QStringLiteral("IM"), QStringLiteral("xmppPort"),
                              QString::number(m_prosody.port()));
        settings.writeIniFile(QStringLiteral("IMRegistered"), userNode, QStringLiteral("1"));
        m_peer = std::make_unique<XmppPeer>(peerNode, messagingPassword, m_prosody.port());
        if (!m_peer->connectToServer())
            return failed("the colleague did not sign in");

        StartupTable::connectSubsystems();
        StartupTable::registerTypes();
        StartupTable::publish(m_engine.rootContext());
        m_engine.load(QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/main.qml")));
        m_root = m_engine.rootObjects().value(0);
        if (!m_root)
            return failed("the scene did not load");
        evaluate(
            QStringLiteral("(function () { loginPage.networkBox.currentIndex = 0;"
                           " loginPage.addressField.text = '%1'; loginPage.userField.text = '%2';"
                           " loginPage.passwordField.text = 'pw%2'; loginPage.signIn(); })()")
                .arg(m_relay.address(), QString::fromLatin1(user)));
        if (!waitFor(
                [this] {
                    return evaluate(QStringLiteral("session.signedIn && session.connected"))
                        .toBool();
                },
                30000))
            return failed(
                qPrintable(QStringLiteral("the scene did not sign in: %1 %2")
                               .arg(evaluate(QStringLiteral("session.phase")).toString(),
                                    evaluate(QStringLiteral("session.message")).toString())));
        m_window = qobject_cast<QQuickWindow *>(
            evaluate(QStringLiteral("messenger.openChat('%1')").arg(QString::fromLatin1(peer)))
                .value<QObject *>());
        if (!m_window || !waitFor([this] { return m_window->isExposed(); }, 10000))
            return failed("the chat window did not open");
        return true;
    }

    void stop()
    {
        if (m_root)
            evaluate(QStringLiteral("session.signOut()"));
        m_peer.reset();
        m_relay.stop();
        m_oa.stop();
        m_prosody.stop();
    }

    UploadRelay &relay() { return m_relay; }

    // Holds the hold-to-talk button until a second is recorded, then lets
    // go: the time from the release to the upload's first byte.
    void send(Sample &sample)
    {
        auto *button = m_window->property("holdToTalk").value<QQuickItem *>();
        qint64 recorded = 0;
        const QMetaObject::Connection counting =
            QObject::connect(ChatVoiceMessage::getInstance(), &ChatVoiceMessage::sigRecordDuration,
                             [&recorded](qlonglong ms) { recorded = ms; });
        const QPoint middle = centre(button);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, middle);
        const bool recording = waitFor([&] { return recorded >= 1000; }, 10000);
        QObject::disconnect(counting);
        m_relay.arm();
        const qint64 start = nowNs();
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, middle);
        const QString uuid =
            evaluate(QStringLiteral("(function () { var m = messenger.modelFor('%1'); return "
                                    "m.get(m.count - 1).uuid; })()")
                         .arg(QString::fromLatin1(peer)))
                .toString();
        const bool sent = recording && waitFor([&] { return m_relay.uploadNs() > 0; }, 10000) &&
                          waitFor(
                              [&] {
                                  return status(uuid) == QLatin1String("sent") ||
                                         status(uuid) == QLatin1String("delivered");
                              },
                              10000);
        if (sent)
            sample.ms << (m_relay.uploadNs() - start) / 1e6;
        else
            ++sample.failed;
    }

    // Holds the hold-to-talk button (its tip blinks, so the window draws
    // all the time) for `holdMs`, or with the sound server stopped until the
    // recording fails: the longest time between two frames meanwhile, and in
    // `failedAfterMs` when the failure was shown (-1: not shown).
    double longestFrameGap(PulseServer &pulse, bool stuck, int holdMs, qint64 *failedAfterMs)
    {
        auto *button = m_window->property("holdToTalk").value<QQuickItem *>();
        QObject *notice = findItem(m_window->contentItem(), QStringLiteral("notice"));
        notice->setProperty("text", QString());
        qint64 lastFrameNs = 0;
        qint64 longestNs = 0;
        const QMetaObject::Connection frames =
            QObject::connect(m_window, &QQuickWindow::frameSwapped, [&] {
                const qint64 now = nowNs();
                if (lastFrameNs > 0)
                    longestNs = std::max(longestNs, now - lastFrameNs);
                lastFrameNs = now;
            });
        if (stuck)
            pulse.pause();
        const qint64 start = nowNs();
        const QPoint middle = centre(button);
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, middle);
        *failedAfterMs = -1;
        if (stuck) {
            if (waitFor([&] { return !notice->property("text").toString().isEmpty(); }, 30000))
                *failedAfterMs = (nowNs() - start) / 1000000;
        } else {
            pause(holdMs);
        }
        QObject::disconnect(frames);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(-40, -60));
        if (stuck)
            pulse.resume();
        pause(500);
        return longestNs / 1e6;
    }

    // The colleague sends a clip, stored through the address the scene
    // knows the OA server by; the scene fetches it. The clip's bubble,
    // or null.
    QQuickItem *receive(const QString &clip)
    {
        QNetworkAccessManager network;
        const QByteArray login = wait(network.get(QNetworkRequest(
            QUrl(m_oa.address() + QStringLiteral("/api/login?username=%1&password=pw%1")
                                      .arg(QString::fromLatin1(peer))))));
        const QString session =
            QJsonDocument::fromJson(login).object().value(QStringLiteral("sessionId")).toString();
        QFile file(clip);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray boundary = "kivbenchboundary";
        QByteArray body =
            "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.wav\"\r\n\r\n" +
            file.readAll() + "\r\n--" + boundary + "--\r\n";
        QNetworkRequest request(QUrl(m_relay.address() + QStringLiteral("/api/upload?kind=voice")));
        request.setRawHeader("Cookie", "JSESSIONID1=" + session.toLatin1());
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        const QJsonObject stored =
            QJsonDocument::fromJson(wait(network.post(request, body))).object();
        const QString uuid = QStringLiteral("bench-clip");
        const QJsonObject message{
            {QStringLiteral("type"), QStringLiteral("voice")},
            {QStringLiteral("data"),
             QJsonObject{
                 {QStringLiteral("url"), stored.value(QStringLiteral("url"))},
                 {QStringLiteral("name"), QStringLiteral("clip.wav")},
                 {QStringLiteral("size"), stored.value(QStringLiteral("file_size"))},
                 {QStringLiteral("voice_time"), stored.value(QStringLiteral("voice_time"))}}},
            {QStringLiteral("send_time"), QString::number(QDateTime::currentSecsSinceEpoch())},
            {QStringLiteral("name"), QStringLiteral("同事")},
            {QStringLiteral("uuid"), uuid}};
        m_peer->sendChat(QStringLiteral("1pq%1@localhost").arg(QString::fromLatin1(user)),
                         QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (!waitFor([&] { return status(uuid) == QLatin1String("downloaded"); }, 15000)) {
            std::fprintf(stderr, "scene: the clip was not received (%s; %s)\n",
                         qPrintable(status(uuid)),
                         QJsonDocument(stored).toJson(QJsonDocument::Compact).constData());
            return nullptr;
        }
        QQuickItem *bubble = nullptr;
        waitFor(
            [&] {
                bubble = findItem(m_window->contentItem(), QStringLiteral("voice-") + uuid);
                return bubble != nullptr && bubble->isVisible() && bubble->width() > 0;
            },
            5000);
        m_receivedPath = evaluate(QStringLiteral("messenger.rowOf('%1', '%2').model.get("
                                                 "messenger.rowOf('%1', '%2').index).localPath")
                                      .arg(QString::fromLatin1(peer), uuid))
                             .toString();
        return bubble;
    }

    QString receivedPath() const { return m_receivedPath; }

    // Clicks the bubble: the time to the clip's first heard sample.
    void play(QQuickItem *bubble, OnsetDetector &ear, Sample &sample)
    {
        int finished = 0;
        const QMetaObject::Connection done =
            QObject::connect(ChatVoiceMessage::getInstance(), &ChatVoiceMessage::playVoiceFinished,
                             [&finished] { ++finished; });
        ear.arm();
        const qint64 start = nowNs();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre(bubble));
        const bool heard = waitFor([&] { return ear.onsetNs() > 0 && finished > 0; }, 10000);
        QObject::disconnect(done);
        if (heard)
            sample.ms << (ear.onsetNs() - start) / 1e6;
        else
            ++sample.failed;
    }

private:
    static constexpr const char *messagingPassword = "574913";

    static bool failed(const char *why)
    {
        std::fprintf(stderr, "scene: %s\n", why);
        return false;
    }

    QVariant evaluate(const QString &expression)
    {
        QQmlExpression run(m_engine.rootContext(), m_root, expression);
        const QVariant value = run.evaluate();
        if (run.hasError())
            std::fprintf(stderr, "%s\n", qPrintable(run.error().toString()));
        return value;
    }

    QString status(const QString &uuid)
    {
        return evaluate(QStringLiteral("(function () { var r = messenger.rowOf('%1', '%2');"
                                       " return r ? r.model.get(r.index).status : ''; })()")
                            .arg(QString::fromLatin1(peer), uuid))
            .toString();
    }

    static QPoint centre(QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    static QByteArray wait(QNetworkReply *reply)
    {
        waitFor([reply] { return reply->isFinished(); }, 15000);
        reply->deleteLater();
        return reply->readAll();
    }

    ProsodyServer m_prosody;
    OaDevServer m_oa;
    UploadRelay m_relay;
    std::unique_ptr<XmppPeer> m_peer;
    QQmlApplicationEngine m_engine;
    QObject *m_root = nullptr;
    QQuickWindow *m_window = nullptr;
    QString m_receivedPath;
};

QString line(const QString &what, const Sample &ours, const Sample &reference)
{
    return QStringLiteral("%1: kiv median %2 ms (best %3), reference median %4 ms (best %5), "
                          "difference %6 ms; %7 of %8 rounds failed")
        .arg(what)
        .arg(ours.median(), 0, 'f', 1)
        .arg(ours.best(), 0, 'f', 1)
        .arg(reference.median(), 0, 'f', 1)
        .arg(reference.best(), 0, 'f', 1)
        .arg(ours.median() - reference.median(), 0, 'f', 1)
        .arg(ours.failed + reference.failed)
        .arg(ours.ms.size() + reference.ms.size() + ours.failed + reference.failed);
}

} // namespace

int main(int argc, char *argv[])
{
    TemporaryHome home;
    // The scene is drawn as the program draws it where there is a display.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    prepareBenchProcess();
    QApplication app(argc, argv);
    // The sound server comes before the client, which connects to it as it starts.
    PulseServer pulse;
    if (!pulse.start()) {
        std::fprintf(stderr, "pulseaudio did not start\n%s\n", qPrintable(pulse.log()));
        return 1;
    }
    QTextStream out(stdout);
    const int rounds = int(benchArgument(argc, argv, 1, 10));

    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("clip.wav"));
    if (!ToneCheck::writeFile(clip, ToneCheck::makeWav(880, 500)))
        return 1;
    OnsetDetector ear;
    FirstByteServer server;
    if (!ear.start() || !server.start()) {
        std::fprintf(stderr, "cannot start the listener or the server\n");
        return 1;
    }
    ChatVoiceMessage *voice = ChatVoiceMessage::getInstance();
    QNetworkAccessManager network;

    Sample playedOurs, playedReference, sentOurs, sentReference;
    for (int round = 0; round < rounds; ++round) {
        playOurs(voice, ear, clip, playedOurs);
        pause(200);
        playReference(ear, clip, playedReference);
        pause(200);
    }
    for (int round = 0; round < rounds; ++round) {
        sendOurs(voice, server, round, sentOurs);
        sendReference(network, server, folder.path(), round, sentReference);
    }

    // The same through the scene.
    Sample clickedScene, clickedReference, releasedScene, releasedReference;
    SceneUnderTest scene;
    const bool sceneStarted = scene.start();
    QQuickItem *bubble = sceneStarted ? scene.receive(clip) : nullptr;
    if (!bubble)
        std::fprintf(stderr, "the scene did not start or did not receive the clip\n");
    for (int round = 0; bubble && round < rounds; ++round) {
        scene.play(bubble, ear, clickedScene);
        pause(200);
        playReference(ear, scene.receivedPath(), clickedReference);
        pause(200);
    }
    for (int round = 0; sceneStarted && round < rounds; ++round) {
        scene.send(releasedScene);
        sendReference(network, server, folder.path(), rounds + round, releasedReference);
    }
    // Recording while the sound server does not answer (stopped): the window
    // goes on drawing its recording tip, as while recording with the server
    // answering, and the recording fails within a few seconds.
    qint64 failedAfterMs = -1;
    qint64 ignored = -1;
    const double answeringGapMs =
        sceneStarted ? scene.longestFrameGap(pulse, false, 6000, &ignored) : -1;
    const double stuckGapMs =
        sceneStarted ? scene.longestFrameGap(pulse, true, 0, &failedAfterMs) : -1;
    scene.stop();

    out << line(QStringLiteral("play a clip to its first heard sample (bare QAudioOutput)"),
                playedOurs, playedReference)
        << "\n"
        << line(QStringLiteral("stop recording to the upload's first byte (bare QAudioRecorder "
                               "and QNetworkAccessManager)"),
                sentOurs, sentReference)
        << "\n"
        << line(QStringLiteral("scene: click a downloaded voice bubble to its first heard sample "
                               "(bare QAudioOutput)"),
                clickedScene, clickedReference)
        << "\n"
        << line(QStringLiteral("scene: release the hold-to-talk button to the upload's first byte "
                               "(bare QAudioRecorder and QNetworkAccessManager)"),
                releasedScene, releasedReference)
        << "\n"
        << "goal: under 150 ms each, and no more than 50 ms above the reference\n"
        << QStringLiteral("scene: recording with the sound server stopped: longest time between "
                          "two frames %1 ms (with the server answering %2 ms; goal: at most "
                          "100 ms), the failure shown after %3 ms (goal: a few seconds)\n")
               .arg(stuckGapMs, 0, 'f', 1)
               .arg(answeringGapMs, 0, 'f', 1)
               .arg(failedAfterMs);
    out.flush();
    ear.stop();
    server.stop();
    const bool sceneFailed = !bubble || clickedScene.failed + releasedScene.failed > 0 ||
                             failedAfterMs < 0 || stuckGapMs > 100;
    return playedOurs.failed + sentOurs.failed > 0 || sceneFailed ? 1 : 0;
}
