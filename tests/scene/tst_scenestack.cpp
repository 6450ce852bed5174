// The scene against the real local stack: its QML test cases
// (tests/scene/stack/tst_*.qml) run with the back end registered and
// published as start-up does it, a real Prosody and the OA development server
// on loopback, a plain gloox client as the colleague at the other end, and a
// PulseAudio daemon of the test's own whose input plays a tone.
#include "capture/capturewidget.h"
#include "capturedesktop.h"
#include "dialoganswer.h"
#include "httptestserver.h"
#include "im/newmessagesound.h"
#include "im/register.h"
#include "im/singlechat.h"
#include "local/fileio.h"
#include "local/localpaths.h"
#include "oadevserver.h"
#include "prosodyserver.h"
#include "pulseserver.h"
#include "scenetest.h"
#include "schemesplitport.h"
#include "shell/startuptable.h"
#include "shell/trayicon.h"
#include "testcertificates.h"
#include "tonecheck.h"
#include "xmpppeer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QIcon>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWindow>

namespace {

const QString organisation = QStringLiteral("1");
const QString messagingPassword = QStringLiteral("574913");

QJsonObject colleague(const QString &id, const QString &name, const QString &signature = QString())
{
    return {{QStringLiteral("userId"), id},
            {QStringLiteral("orgId"), organisation},
            {QStringLiteral("name"), name},
            {QStringLiteral("password"), QStringLiteral("pw") + id},
            {QStringLiteral("signature"), signature}};
}

// Rooms that invited `peer` (invitations come from the room itself).
QStringList invitationsOf(const XmppPeer &peer)
{
    QStringList rooms;
    for (const XmppPeer::Received &message : peer.messages()) {
        const QString from = message.from.section(QLatin1Char('/'), 0, 0);
        if (message.type != QLatin1String("groupchat") && !from.contains(QStringLiteral("pq")) &&
            from.contains(QLatin1Char('@')))
            rooms << from;
    }
    return rooms;
}

// The session goes in each request by hand, as the client does it; cookies a
// reply sets must not ride along on later requests.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The classes of the client's web windows (the engine's module is loaded on
// first use, so only their names are known here).
const QStringList &webWindowClasses()
{
    static const QStringList classes = {QStringLiteral("sigWebEngnie"),
                                        QStringLiteral("BrowserWindow")};
    return classes;
}

} // namespace

// What the QML test cases reach as "stack": the servers' addresses and the
// colleague at the other end (messaging and OA), plus a few file helpers.
class StackFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString oaAddress READ oaAddress CONSTANT)
    Q_PROPERTY(QString user READ user CONSTANT)
    Q_PROPERTY(QString password READ password CONSTANT)
    Q_PROPERTY(QString peer READ peer CONSTANT)
    Q_PROPERTY(QString otherUser READ otherUser CONSTANT)
    Q_PROPERTY(QString newcomer READ newcomer CONSTANT)
    Q_PROPERTY(QString newerVersionAddress READ newerVersionAddress CONSTANT)

public:
    QString oaAddress() const { return m_oa.address(); }
    // The user the scene signs in as, and the colleague the test plays.
    QString user() const { return QStringLiteral("9025"); }
    QString password() const { return QStringLiteral("pw9025"); }
    QString peer() const { return QStringLiteral("9026"); }
    QString otherUser() const { return QStringLiteral("9027"); }
    QString newcomer() const { return QStringLiteral("9028"); }
    // A second OA server that offers a newer client.
    QString newerVersionAddress() const { return m_newerOa.address(); }

    bool start()
    {
        m_network.setCookieJar(new NoCookies(&m_network));
        // Before the back end, which connects to the sound server as it is made.
        if (!m_pulse.start(toneHz)) {
            qWarning().noquote() << "pulseaudio did not start:" << m_pulse.log();
            return false;
        }
        if (!m_files.isValid() || !m_prosody.start())
            return false;
        const QJsonArray colleagues = {
            colleague(user(), QStringLiteral("测试甲")),
            colleague(peer(), QStringLiteral("测试乙"), QStringLiteral("在外出差")),
            colleague(otherUser(), QStringLiteral("测试丙"))};
        if (!m_oa.start(colleagues) ||
            !m_newerOa.start(colleagues,
                             {QStringLiteral("--client-version"), QStringLiteral("2099.01.01.1")}))
            return false;
        FileIo settings;
        // A run that crashed may have left the test's accounts in the computer's
        // list.
        settings.exequitsharememory(user());
        settings.exequitsharememory(otherUser());
        settings.writeIniFile(QStringLiteral("IM"), QStringLiteral("xmppPort"),
                              QString::number(m_prosody.port()));
        // Registration goes to the library's default port; the test server has its
        // own.
        Register::setServerPortForTests(m_prosody.port());
        const QString peerNode = organisation + QStringLiteral("pq") + peer();
        if (!m_prosody.addUser(peerNode, messagingPassword))
            return false;
        m_peer = std::make_unique<XmppPeer>(peerNode, messagingPassword, m_prosody.port());
        if (!m_peer->connectToServer())
            return false;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        return true;
    }

    void stop()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_peer.reset();
        m_other.reset();
        m_third.reset();
        m_split[0].reset();
        m_split[1].reset();
        m_untrusted.reset();
        m_oa.stop();
        m_newerOa.stop();
        m_prosody.stop();
        m_withoutRegistration.stop();
        m_pulse.stop();
    }

    // Chat bodies the colleague received from the user, oldest first.
    Q_INVOKABLE QStringList peerBodies() const
    {
        QStringList bodies;
        const QString from = organisation + QStringLiteral("pq") + user() + QLatin1Char('@');
        for (const XmppPeer::Received &message : m_peer->messages())
            if (message.type == QLatin1String("chat") && message.from.startsWith(from))
                bodies << message.body;
        return bodies;
    }

    // The chat states (XEP-0085) the colleague got from the user, oldest first.
    Q_INVOKABLE QStringList peerChatStates() const
    {
        QStringList states;
        const QString from = organisation + QStringLiteral("pq") + user() + QLatin1Char('@');
        for (const XmppPeer::Received &message : m_peer->messages())
            if (!message.chatState.isEmpty() && message.from.startsWith(from))
                states << message.chatState;
        return states;
    }

    Q_INVOKABLE void peerTypes(bool typing)
    {
        m_peer->sendChatState(organisation + QStringLiteral("pq") + user() +
                                  QStringLiteral("@localhost"),
                              typing ? gloox::ChatStateComposing : gloox::ChatStatePaused);
    }

    Q_INVOKABLE void peerSend(const QString &body)
    {
        m_peer->sendChat(
            organisation + QStringLiteral("pq") + user() + QStringLiteral("@localhost"), body);
    }

    // The colleague signs in to the OA server and uploads a file there, as
    // his client would; the reply text of the upload.
    Q_INVOKABLE QString peerUpload(const QString &path, const QString &kind)
    {
        if (m_peerSession.isEmpty())
            m_peerSession = signIn(peer());
        auto *file = new QFile(path);
        if (!file->open(QIODevice::ReadOnly))
            return QString();
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                           .arg(QFileInfo(path).fileName()));
        part.setBodyDevice(file);
        file->setParent(form);
        form->append(part);
        QNetworkRequest request(QUrl(m_oa.address() + QStringLiteral("/api/upload?kind=") + kind));
        request.setRawHeader("Cookie", "JSESSIONID1=" + m_peerSession.toLatin1());
        QNetworkReply *reply = m_network.post(request, form);
        form->setParent(reply);
        return QString::fromUtf8(wait(reply));
    }

    // The colleague changes his signature on the OA server.
    Q_INVOKABLE bool peerSetsSignature(const QString &text)
    {
        QUrl url(m_oa.address() + QStringLiteral("/api/signature"));
        url.setQuery(QStringLiteral("text=") + QString::fromLatin1(QUrl::toPercentEncoding(text)));
        QNetworkRequest request(url);
        request.setRawHeader("Cookie", "JSESSIONID1=" + signIn(peer()).toLatin1());
        QNetworkReply *reply = m_network.get(request);
        wait(reply);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    // A colleague who has never signed in to messaging (and so has no
    // account there) until he does.
    Q_INVOKABLE bool newcomerSignsInToMessaging()
    {
        return signInToMessaging(newcomer(), &m_other);
    }

    Q_INVOKABLE QStringList newcomerBodies() const
    {
        QStringList bodies;
        if (m_other)
            for (const XmppPeer::Received &message : m_other->messages())
                bodies << message.body;
        return bodies;
    }

    // A colleague leaves a message on the OA server for the user.
    Q_INVOKABLE bool postServerMessage(const QString &from, const QString &text)
    {
        QUrl url(m_oa.address() + QStringLiteral("/api/messages"));
        url.setQuery(QStringLiteral("to=%1&content=%2")
                         .arg(user(), QString::fromLatin1(QUrl::toPercentEncoding(text))));
        QNetworkRequest request(url);
        request.setRawHeader("Cookie", "JSESSIONID1=" + signIn(from).toLatin1());
        QNetworkReply *reply = m_network.post(request, QByteArray());
        wait(reply);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    // The bytes behind a download address, as hexadecimal text.
    Q_INVOKABLE QString download(const QString &url)
    {
        return QString::fromLatin1(get(url).toHex());
    }

    Q_INVOKABLE QString fileHex(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                              : QStringLiteral("(missing)");
    }

    Q_INVOKABLE QString makeFile(const QString &name, const QString &text)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(text.toUtf8());
        return path;
    }

    Q_INVOKABLE QString makePicture(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(QStringLiteral("#2f7fe0")));
        const QString path = m_files.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        return image.save(path, "PNG") ? path : QString();
    }

    // The HTTP status the OA server gives a session call with this identifier.
    Q_INVOKABLE int sessionStatus(const QString &sessionId)
    {
        QNetworkRequest request(QUrl(m_oa.address() + QStringLiteral("/api/colleagues")));
        request.setRawHeader("Cookie", "JSESSIONID1=" + sessionId.toLatin1());
        QNetworkReply *reply = m_network.get(request);
        wait(reply);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // A port where nothing listens.
    Q_INVOKABLE int closedPort() const
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    Q_INVOKABLE QString closedAddress() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    }

    // Sign-ins (and their registrations) go to a messaging server of their
    // own that registers no accounts, or back to the stack's.
    Q_INVOKABLE bool useServerWithoutRegistration(bool use)
    {
        if (use && !m_withoutRegistration.isRunning()) {
            m_withoutRegistration.setRegistration(ProsodyServer::Registration::Closed);
            if (!m_withoutRegistration.start())
                return false;
        }
        const int port = use ? m_withoutRegistration.port() : m_prosody.port();
        FileIo().writeIniFile(QStringLiteral("IM"), QStringLiteral("xmppPort"),
                              QString::number(port));
        Register::setServerPortForTests(port);
        return true;
    }

    // A server that takes connections and never answers.
    Q_INVOKABLE QString silentAddress()
    {
        if (!m_silent.isListening())
            m_silent.listen(QHostAddress::LocalHost, 0);
        return QStringLiteral("http://127.0.0.1:%1").arg(m_silent.serverPort());
    }

    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }

    // The tray icon as start-up puts it under the scene's root object.
    Q_INVOKABLE void installTray(QObject *root)
    {
        rootObject = root;
        m_tray = TrayIcon::install(root);
        // The program's menu lives until exit; a test's goes with its scene.
        QMenu *menu = m_tray->contextMenu();
        connect(root, &QObject::destroyed, this, [root, menu] {
            if (rootObject == root)
                rootObject = nullptr;
            delete menu;
        });
    }

    Q_INVOKABLE QString trayToolTip() const { return m_tray ? m_tray->toolTip() : QString(); }

    // Whether the tray shows the picture of that file.
    Q_INVOKABLE bool trayShows(const QString &path) const
    {
        if (!m_tray)
            return false;
        const QImage shown =
            m_tray->icon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
        return shown == QIcon(path).pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
    }

public slots:
    void openUrl(const QUrl &url) { m_opened << url.toString(); }

private:
    QString signIn(const QString &who)
    {
        const QByteArray reply =
            get(m_oa.address() + QStringLiteral("/api/login?username=%1&password=pw%1").arg(who));
        return QJsonDocument::fromJson(reply)
            .object()
            .value(QStringLiteral("sessionId"))
            .toString();
    }

    QByteArray get(const QString &url) { return wait(m_network.get(QNetworkRequest(QUrl(url)))); }

    // Waits as QTest::qWait does, so that the scene's own requests, which
    // free their replies later, go on meanwhile.
    static QByteArray wait(QNetworkReply *reply)
    {
        QElapsedTimer clock;
        clock.start();
        while (!reply->isFinished() && clock.elapsed() < 15000)
            QTest::qWait(10);
        reply->deleteLater();
        return reply->readAll();
    }

    QTemporaryDir m_files;
    ProsodyServer m_prosody;
    ProsodyServer m_withoutRegistration;
    OaDevServer m_oa;
    OaDevServer m_newerOa;
    std::unique_ptr<XmppPeer> m_peer;
    std::unique_ptr<XmppPeer> m_other;
    std::unique_ptr<XmppPeer> m_third;
    QNetworkAccessManager m_network;
    QString m_peerSession;
    QStringList m_opened;
    QPointer<TrayIcon> m_tray;
    QTcpServer m_silent;

    // ---- settings page, files in chats, sounds
public:
    // The next save dialog is answered with this path (empty: cancelled).
    Q_INVOKABLE void answerNextSaveDialog(const QString &path)
    {
        m_dialogAnswer = std::make_unique<DialogAnswer>(path);
    }
    Q_INVOKABLE QString answeredDialogTitle() const
    {
        return m_dialogAnswer ? m_dialogAnswer->title : QString();
    }
    Q_INVOKABLE bool dialogAnswered() const { return m_dialogAnswer && m_dialogAnswer->answered(); }
    // The folder the answered dialog showed when it opened, and its filters.
    Q_INVOKABLE QString answeredDialogFolder() const
    {
        return m_dialogAnswer ? m_dialogAnswer->folder : QString();
    }
    Q_INVOKABLE QStringList answeredDialogFilters() const
    {
        return m_dialogAnswer ? m_dialogAnswer->filters : QStringList();
    }
    Q_INVOKABLE QString documentsFolder() const { return LocalPaths::documentsFolder(); }
    Q_INVOKABLE bool makeFolder(const QString &path) const { return QDir().mkpath(path); }

    Q_INVOKABLE QString filePath(const QString &name) const { return m_files.filePath(name); }

    // How often the OA server has sent the file behind this address.
    Q_INVOKABLE int downloadsOf(const QString &url) const
    {
        const QString request = QStringLiteral("\"GET %1 ").arg(QUrl(url).path(QUrl::FullyEncoded));
        return m_oa.log().count(request);
    }

    // The settings as the back end reads them.
    Q_INVOKABLE QString cacheBase() const { return LocalPaths::cacheBase(); }
    Q_INVOKABLE QString receivedFilesFolder() const { return LocalPaths::receivedFilesFolder(); }
    Q_INVOKABLE QString serverHost() const { return FileIo().getDNSFromFile(); }
    Q_INVOKABLE bool soundSwitchedOn() const { return NewMessageSound().enabled(); }
    Q_INVOKABLE int chatSoundsStarted() const
    {
        return SingleChat::getInstance()->sound().timesStarted();
    }

    // Drags these addresses from outside into the middle of the window and
    // drops them there, as the desktop does; whether the window took them.
    Q_INVOKABLE bool dropUrls(QObject *window, const QStringList &urls)
    {
        auto *target = qobject_cast<QWindow *>(window);
        if (!target)
            return false;
        QMimeData data;
        QList<QUrl> list;
        for (const QString &url : urls)
            list << QUrl(url);
        data.setUrls(list);
        const QPoint middle(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // Objects under the scene's root (and its chat windows) that could play
    // sounds of their own.
    Q_INVOKABLE QStringList soundPlayersUnder(QObject *root) const
    {
        QStringList found;
        const QList<QObject *> all = root->findChildren<QObject *>();
        for (QObject *object : all + QList<QObject *>{root}) {
            const QString type = QString::fromLatin1(object->metaObject()->className());
            if (type.contains(QLatin1String("SoundEffect")) ||
                type.contains(QLatin1String("Audio")) ||
                type.contains(QLatin1String("MediaPlayer")))
                found << type;
        }
        return found;
    }

private:
    std::unique_ptr<DialogAnswer> m_dialogAnswer;

    // ---- voice clips: the microphone plays a tone, what is played is heard
public:
    static constexpr int toneHz = 440;
    Q_INVOKABLE int microphoneHz() const { return toneHz; }

    // A WAVE clip of a tone, as the colleague's client records one.
    Q_INVOKABLE QString makeToneClip(const QString &name, int hz, int ms)
    {
        const QString path = m_files.filePath(name);
        return ToneCheck::writeFile(path, ToneCheck::makeWav(hz, ms)) ? path : QString();
    }

    // What a clip holds: its format, length, loudness and pitch.
    Q_INVOKABLE QVariantMap clipAt(const QString &url)
    {
        const QString path = m_files.filePath(QStringLiteral("downloaded-clip.wav"));
        QFile::remove(path);
        return ToneCheck::writeFile(path, get(url)) ? clipFile(path) : QVariantMap();
    }

    Q_INVOKABLE QVariantMap clipFile(const QString &path) const
    {
        const ToneCheck::Wav wav = ToneCheck::readWav(path);
        return {{QStringLiteral("problem"), wav.problem},
                {QStringLiteral("formatTag"), wav.formatTag},
                {QStringLiteral("channels"), wav.channels},
                {QStringLiteral("sampleRate"), wav.sampleRate},
                {QStringLiteral("bits"), wav.bitsPerSample},
                {QStringLiteral("ms"), ToneCheck::durationMs(wav.samples, wav.sampleRate)},
                {QStringLiteral("loudShare"), ToneCheck::loudShare(wav.samples, wav.sampleRate)},
                {QStringLiteral("hz"), ToneCheck::frequency(wav.samples, wav.sampleRate)}};
    }

    // Records what the sound server plays from now until heard().
    Q_INVOKABLE bool startHearing() { return m_pulse.startOutputCapture(); }
    Q_INVOKABLE QVariantMap heard()
    {
        const QByteArray samples = m_pulse.takeOutput();
        return {{QStringLiteral("loudMs"), ToneCheck::loudMs(samples)},
                {QStringLiteral("hz"), ToneCheck::frequency(samples)}};
    }

    // Clips in the voice folders under the cache base.
    Q_INVOKABLE QStringList voiceClips() const
    {
        QStringList clips;
        QDirIterator found(LocalPaths::cacheBase() + QStringLiteral("/morvane_kiv/Cache/voice"),
                           QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            clips << found.next();
        return clips;
    }

    // A key pressed and let go in a window, as the keyboard does it.
    Q_INVOKABLE void pressKey(QObject *window, int key)
    {
        if (auto *target = qobject_cast<QWindow *>(window))
            QTest::keyClick(target, Qt::Key(key));
    }

private:
    PulseServer m_pulse;

    // Group chat: the colleague in the user's rooms and in a room of his own.
public:
    Q_INVOKABLE QString peerNode() const { return organisation + QStringLiteral("pq") + peer(); }
    Q_INVOKABLE QString userNode() const { return organisation + QStringLiteral("pq") + user(); }

    // A colleague's own client, signed in to messaging with his account made first.
    bool signInToMessaging(const QString &userId, std::unique_ptr<XmppPeer> *client)
    {
        const QString node = organisation + QStringLiteral("pq") + userId;
        if (!m_prosody.addUser(node, messagingPassword))
            return false;
        *client = std::make_unique<XmppPeer>(node, messagingPassword, m_prosody.port());
        return (*client)->connectToServer();
    }

    // Rooms that invited the colleague (invitations come from the room itself).
    Q_INVOKABLE QStringList peerInvitations() const { return invitationsOf(*m_peer); }

    // The third colleague on messaging, by a client of his own, and the
    // rooms that invited him; the colleague invites him into a room.
    Q_INVOKABLE bool thirdSignsInToMessaging()
    {
        return (m_third && m_third->isConnected()) || signInToMessaging(otherUser(), &m_third);
    }
    Q_INVOKABLE QStringList thirdInvitations() const
    {
        return m_third ? invitationsOf(*m_third) : QStringList();
    }
    Q_INVOKABLE void peerInvitesThird(const QString &roomJid)
    {
        m_peer->inviteToRoom(roomJid, organisation + QStringLiteral("pq") + otherUser() +
                                          QStringLiteral("@localhost"));
    }

    Q_INVOKABLE bool peerJoinRoom(const QString &roomJid)
    {
        return m_peer->joinRoom(roomJid, peerNode());
    }

    // Makes a room whose members see each other's addresses, as the client does.
    Q_INVOKABLE bool peerMakeRoom(const QString &roomJid)
    {
        return m_peer->makeRoom(roomJid, peerNode());
    }

    // Enters a room under a nickname of the colleague's choosing: anyone's.
    Q_INVOKABLE bool peerJoinRoomAs(const QString &roomJid, const QString &nick)
    {
        return m_peer->joinRoom(roomJid, nick);
    }

    // Live (not replayed) bodies the room carried to the colleague, oldest first.
    Q_INVOKABLE QStringList peerRoomBodies(const QString &roomJid) const
    {
        QStringList bodies;
        for (const XmppPeer::Received &message : m_peer->messages())
            if (message.type == QLatin1String("groupchat") && !message.delayed &&
                message.from.startsWith(roomJid + QLatin1Char('/')) && !message.body.isEmpty())
                bodies << message.body;
        return bodies;
    }

    Q_INVOKABLE void peerSendToRoom(const QString &roomJid, const QString &body)
    {
        m_peer->sendToRoom(roomJid, body);
    }

    Q_INVOKABLE void peerInviteUser(const QString &roomJid)
    {
        m_peer->inviteToRoom(roomJid, userNode() + QStringLiteral("@localhost"));
    }

    Q_INVOKABLE bool peerSeesUserIn(const QString &roomJid) const
    {
        return m_peer->occupants(roomJid).contains(userNode());
    }

    Q_INVOKABLE void peerKickUser(const QString &roomJid)
    {
        m_peer->kickFromRoom(roomJid, userNode());
    }

    // The client's web windows on the screen, each "class|title".
    Q_INVOKABLE QStringList webWindows() const
    {
        QStringList found;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            const QString kind = QString::fromLatin1(widget->metaObject()->className());
            if (widget->isVisible() && webWindowClasses().contains(kind))
                found << kind + QLatin1Char('|') + widget->windowTitle();
        }
        return found;
    }

    Q_INVOKABLE void closeWebWindows()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() &&
                webWindowClasses().contains(QString::fromLatin1(widget->metaObject()->className())))
                widget->close();
        }
    }

    Q_INVOKABLE bool peerWasKickedFrom(const QString &roomJid) const
    {
        return m_peer->wasKickedFrom(roomJid);
    }

    // ---- an OA server whose https fails and whose http works
public:
    // Its address without a scheme (0 and 1 are two such servers): https
    // there shows a certificate nobody trusts, plain http reaches the OA
    // development server. "" when it could not be set up.
    Q_INVOKABLE QString brokenHttpsAddress(int which)
    {
        SchemeSplitPort *port = splitPort(which);
        return port ? QStringLiteral("127.0.0.1:%1").arg(port->port()) : QString();
    }
    // What went over its plain http, and how many https connections it had.
    Q_INVOKABLE QString plainTrafficOf(int which)
    {
        SchemeSplitPort *port = splitPort(which);
        return port ? QString::fromLatin1(port->plainBytes()) : QString();
    }
    Q_INVOKABLE int httpsAttemptsOf(int which)
    {
        SchemeSplitPort *port = splitPort(which);
        return port ? port->tlsConnections() : -1;
    }

private:
    SchemeSplitPort *splitPort(int which)
    {
        if (which < 0 || which > 1)
            return nullptr;
        if (!m_untrusted) {
            const QString folder = m_files.filePath(QStringLiteral("untrusted-tls"));
            TestCertificates certificates(folder);
            auto server = std::make_unique<HttpTestServer>();
            if (!QDir().mkpath(folder) || !certificates.make() ||
                !server->useTls(certificates.certificate(), certificates.key()) ||
                !server->listen())
                return nullptr;
            m_untrusted = std::move(server);
        }
        if (!m_split[which]) {
            auto port = std::make_unique<SchemeSplitPort>(m_untrusted->port(), m_oa.port());
            if (!port->listen())
                return nullptr;
            m_split[which] = std::move(port);
        }
        return m_split[which].get();
    }

    std::unique_ptr<HttpTestServer> m_untrusted;
    std::unique_ptr<SchemeSplitPort> m_split[2];
};

// ---- screen captures: the overlay the scene opens, driven as a user does it
class CaptureDriver : public QObject
{
    Q_OBJECT
public:
    // Whether a capture overlay is open and shown.
    Q_INVOKABLE bool captureOpen() const
    {
        CaptureWidget *overlay = openOverlay();
        return overlay && overlay->windowHandle() && overlay->windowHandle()->isExposed();
    }

    // Drags out a selection and double-clicks in it, as a user finishing a
    // capture.
    Q_INVOKABLE bool finishCapture(int x, int y, int width, int height)
    {
        CaptureWidget *overlay = openOverlay();
        if (!overlay)
            return false;
        const QRect selection(x, y, width, height);
        OverlayInput::drag(overlay->windowHandle(), selection.topLeft(), selection.bottomRight());
        QTest::mouseDClick(overlay->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           selection.center());
        return true;
    }

    Q_INVOKABLE bool abandonCapture()
    {
        CaptureWidget *overlay = openOverlay();
        if (!overlay)
            return false;
        QTest::keyPress(overlay->windowHandle(), Qt::Key_Escape);
        return true;
    }

    // The colour the overlay's picture of the desktop has at a point.
    Q_INVOKABLE QString capturedColourAt(int x, int y) const
    {
        CaptureWidget *overlay = openOverlay();
        if (!overlay)
            return QString();
        const QImage desktop = overlay->resultPicture().toImage();
        const QPoint at = QPointF(QPointF(x, y) * desktop.devicePixelRatio()).toPoint();
        return desktop.valid(at) ? desktop.pixelColor(at).name() : QString();
    }

    Q_INVOKABLE QSize pictureSize(const QString &path) const { return QImage(path).size(); }
    Q_INVOKABLE QSize clipboardPictureSize() const
    {
        return QGuiApplication::clipboard()->image().size();
    }
    Q_INVOKABLE void putTextOnClipboard(const QString &text) const
    {
        QGuiApplication::clipboard()->setText(text);
    }

    // Where finished captures go cannot be written: a file stands in its
    // place; the captures there are set aside until `unblock`.
    Q_INVOKABLE bool blockScreenshotFolder() const
    {
        const QString folder = QDir::cleanPath(LocalPaths::screenshotFolder());
        if (QFileInfo::exists(folder) && !QDir().rename(folder, folder + QStringLiteral(".aside")))
            return false;
        QDir().mkpath(QFileInfo(folder).path());
        QFile blocker(folder);
        return blocker.open(QIODevice::WriteOnly);
    }
    Q_INVOKABLE void unblockScreenshotFolder() const
    {
        const QString folder = QDir::cleanPath(LocalPaths::screenshotFolder());
        QFile::remove(folder);
        QDir().rename(folder + QStringLiteral(".aside"), folder);
    }

    // Chooses the tray menu's entry with this text, as after opening the menu.
    Q_INVOKABLE bool chooseTrayEntry(QObject *root, const QString &text) const
    {
        auto *tray = root->findChild<QSystemTrayIcon *>(QStringLiteral("TrayIcon"));
        if (!tray || !tray->contextMenu())
            return false;
        for (QAction *action : tray->contextMenu()->actions()) {
            if (action->text() == text) {
                action->trigger();
                return true;
            }
        }
        return false;
    }

private:
    static CaptureWidget *openOverlay()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *overlay = qobject_cast<CaptureWidget *>(window))
                if (overlay->isVisible())
                    return overlay;
        return nullptr;
    }
};

class StackSetup : public QObject
{
    Q_OBJECT
    StackFixture m_stack;
    CaptureDriver m_capture;
    bool m_started = false;

public slots:
    void applicationAvailable()
    {
        m_started = m_stack.start();
        if (!m_started)
            qWarning("the local stack did not start");
        StartupTable::connectSubsystems();
        StartupTable::registerTypes();
        // Qt's own file dialogs, which a test can answer.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        StartupTable::publish(engine->rootContext());
        if (m_started)
            engine->rootContext()->setContextProperty(QStringLiteral("stack"), &m_stack);
        engine->rootContext()->setContextProperty(QStringLiteral("captureDriver"), &m_capture);
    }

    void cleanupTestCase() { m_stack.stop(); }
};

int main(int argc, char **argv)
{
    // The screenshot tests grab the desktop: windows of tests running beside
    // this one on a shared display would show in their pictures.
    XServer display;
    if (!display.startAsOwnDisplay())
        return 1;
    return SceneTest::runQuickTests<StackSetup>(argc, argv, "scenestack",
                                                KIV_SOURCE_DIR "/tests/scene/stack");
}

#include "tst_scenestack.moc"
