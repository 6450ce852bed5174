/*
 * Lets the scene open platform windows through the shared browser engine, send GET requests
 * through a helper registered once for the whole process, and hear what pages send. Page data
 * arrives at _slot_webgetData, which re-emits it, passes its first text to sigReplyMessage and
 * relays all three texts to TransData. A window closing sets a flag shared by every instance until
 * the scene clears it with _slot_setStat. Request replies reach replyFinished through this
 * object's own network manager.
 */
#include "browser/webrunplatform.h"

#include "browser/browsermodule.h"
#include "browser/engine/browserengine.h"
#include "browser/transdata.h"
#include "local/loggedaddress.h"
#include "local/zeroendedtext.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Set when a platform window of any platform object has gone, until the
// scene clears it; only the slots below touch it, all on the GUI thread.
bool webWindowClosed = false;

// A function-local static, so one helper serves every instance; setSessionGet replaces it for all
// of them.
WebRunPlatform::SessionGet &sessionGet()
{
    static WebRunPlatform::SessionGet get;
    return get;
}

constexpr int silenceLimitMs = 60000;

} // namespace

// The manager handed to this callback gets a 60 000 ms transfer timeout, so a reply silent that
// long is aborted. Its finished signal goes to replyFinished, which is how replies from the
// registered helper come back.
WebRunPlatform::WebRunPlatform(QObject *parent)
    : QObject(parent), m_manager(this, [this](QNetworkAccessManager *manager) {
          manager->setTransferTimeout(silenceLimitMs);
          connect(manager, &QNetworkAccessManager::finished, this, &WebRunPlatform::replyFinished);
      })
{
}

void WebRunPlatform::setSessionGet(SessionGet get)
{
    sessionGet() = std::move(get);
}

void WebRunPlatform::_vNewWindows(QString url, QString title1, bool maxshow, QString urlHead)
{
    BrowserEngine *engine = BrowserModule::engine();
    if (!engine)
        return;
    engine->openPlatformWindow(
        PlatformWindowRequest{url, title1, maxshow, urlHead}, this,
        [this](const QString &a, const QString &b, const QString &c) { _slot_webgetData(a, b, c); },
        [this] { _slot_close(); });
}

void WebRunPlatform::_slot_request(QString url, QString cookie)
{
    // The cookie is remembered even when no helper is registered and nothing is sent.
    m_lastCookie = cookie;
    if (!sessionGet()) {
        qWarning() << "_slot_request: no OA request helper registered; not sent:"
                   << LoggedAddress::of(url);
        return;
    }
    // The returned reply is not kept. It is handled when the manager reports it finished.
    sessionGet()(m_manager.get(), url, cookie);
}

void WebRunPlatform::replyFinished(QNetworkReply *reply)
{
    // deleteLater defers the deletion, so the reply can still be read below in this call.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << "_slot_request:" << LoggedAddress::of(reply->url()) << reply->errorString();
    // A reply given up for its size or time is closed: the page hears an empty text.
    emit sigReplyMessage(
        ZeroEndedText::fromUtf8(reply->isOpen() ? reply->readAll() : QByteArray()));
}

void WebRunPlatform::_slot_webgetData(QString a, QString b, QString c)
{
    emit _sig_webgetDatal(a, b, c);
    // The page's first text doubles as a reply message, so listeners of sigReplyMessage hear pages
    // as well as requests.
    emit sigReplyMessage(a);
    TransData::getInstance()->setData(a, b, c);
}

void WebRunPlatform::_slot_close()
{
    emit _sig_close();
    // The flag is set after the signal. Handlers of _sig_close connected directly still read the
    // old value through _slot_returnStat.
    webWindowClosed = true;
}

bool WebRunPlatform::_slot_returnStat()
{
    return webWindowClosed;
}

void WebRunPlatform::_slot_setStat(bool)
{
    // The argument is ignored: any call clears the flag.
    webWindowClosed = false;
}

void WebRunPlatform::_slot_setRoomid(QString roomId)
{
    m_roomId = roomId;
}
