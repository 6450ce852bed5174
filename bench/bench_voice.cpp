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
// Goals: under 150 ms each, and no more than 50 ms above the reference.
#include "benchprocess.h"
#include "oa/chattransferfile.h"
#include "pulseserver.h"
#include "temporaryhome.h"
#include "tonecheck.h"
#include "voice/chatvoicemessage.h"

#include <QApplication>
#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QAudioRecorder>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// A loopback HTTP server on a thread of its own that notes when the first
// byte of each request arrived, reads it whole and answers as the OA server
// answers a stored voice clip.
class FirstByteServer
{
public:
    bool start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, (sockaddr *)&address, length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, (sockaddr *)&address, &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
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
    out << line(QStringLiteral("play a clip to its first heard sample (bare QAudioOutput)"),
                playedOurs, playedReference)
        << "\n"
        << line(QStringLiteral("stop recording to the upload's first byte (bare QAudioRecorder "
                               "and QNetworkAccessManager)"),
                sentOurs, sentReference)
        << "\n"
        << "goal: under 150 ms each, and no more than 50 ms above the reference\n";
    out.flush();
    ear.stop();
    server.stop();
    return playedOurs.failed + sentOurs.failed > 0 ? 1 : 0;
}
