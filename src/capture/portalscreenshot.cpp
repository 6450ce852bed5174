/*
 * Asks the desktop portal on the session bus for one non-interactive screenshot and turns its late
 * answer into a single pictureTaken or failed signal. request subscribes to the Response signal of
 * the request object path it predicts from the connection's unique name and a random token, then
 * sends the Screenshot call and starts the timer. onCallFinished moves the subscription if the
 * portal hands back another path, and onResponse checks the file URI, its size on disk and its
 * pixel count before decoding. m_done is shared by every exit: once set, the timer, a late call
 * reply or a second Response change nothing.
 */
#include "capture/portalscreenshot.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QUrl>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

PortalScreenshot::PortalScreenshot(QObject *parent) : QObject(parent)
{
    // One shot is enough: whichever answer comes first sets m_done, and fail ignores every later
    // call.
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(answerTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this,
            [this]() { fail(QStringLiteral("the desktop portal did not answer in time")); });
}

void PortalScreenshot::request()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // fail emits synchronously here, inside request, so a caller must connect its slots before
    // calling request.
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus to reach the desktop portal: %1")
                 .arg(bus.lastError().message()));
        return;
    }
    // The portal names the request object after our bus name and this token;
    // listening before the call means an early answer is not missed.
    const QString token = QStringLiteral("kiv%1").arg(QRandomGenerator::global()->generate());
    // A unique name such as ":1.42" becomes "1_42": the leading colon is dropped and each dot
    // replaced, giving the form used in the predicted request path.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenTo(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, screenshotInterface, QStringLiteral("Screenshot"));
    // An empty parent window identifier, the token that fixes the request path, and interactive
    // false.
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    // The watcher is parented to this object and released in onCallFinished.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalScreenshot::onCallFinished);
    // One timer covers both the call's reply and the later Response signal.
    m_timeout.start();
}

void PortalScreenshot::onCallFinished(QDBusPendingCallWatcher *watcher)
{
    // deleteLater, because this runs inside the watcher's own finished signal.
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // After a timeout or an early Response the reply no longer matters.
    if (m_done)
        return;
    if (reply.isError()) {
        fail(QStringLiteral("the desktop portal refused the screenshot: %1 %2")
                 .arg(reply.error().name(), reply.error().message()));
        return;
    }
    // An older portal may choose another request object than the one expected.
    const QString path = reply.value().path();
    // stopListening must run first: it disconnects m_requestPath, which listenTo then overwrites.
    if (path != m_requestPath) {
        stopListening();
        listenTo(path);
    }
}

bool PortalScreenshot::listenTo(const QString &requestPath)
{
    m_requestPath = requestPath;
    // QtDBus connects signals by their signature only.
    return QDBusConnection::sessionBus().connect(portalService, requestPath, requestInterface,
                                                 QStringLiteral("Response"), this,
                                                 SLOT(onResponse(uint, QVariantMap)));
}

void PortalScreenshot::stopListening()
{
    QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(onResponse(uint, QVariantMap)));
}

void PortalScreenshot::onResponse(uint response, const QVariantMap &results)
{
    if (m_done)
        return;
    // Any nonzero code counts as no picture; only 0 goes on to read the results.
    if (response != 0) {
        fail(QStringLiteral("the desktop portal gave no screenshot (response %1)").arg(response));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        fail(QStringLiteral("the desktop portal named no local picture file: %1")
                 .arg(uri.toString()));
        return;
    }
    const QString path = uri.toLocalFile();
    const QFileInfo file(path);
    // The size on disk is checked before anything is decoded.
    if (!file.isFile() || file.size() > maxPictureBytes) {
        fail(QStringLiteral("the portal's picture is missing or too large: %1").arg(path));
        return;
    }
    QImageReader reader(path);
    // QImageReader::size reads only the header. The product is taken in qint64, so 50000x50000
    // (2.5e9) cannot overflow int; the limit is 16384x16384, 268,435,456 pixels.
    const QSize size = reader.size();
    if (qint64(size.width()) * size.height() > maxPicturePixels) {
        fail(QStringLiteral("the portal's picture is too large: %1 %2x%3")
                 .arg(path)
                 .arg(size.width())
                 .arg(size.height()));
        return;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        fail(QStringLiteral("the portal's picture cannot be read: %1 %2")
                 .arg(path, reader.errorString()));
        return;
    }
    // m_done is set before emitting, so a slot that reaches back into this object cannot produce a
    // second answer.
    m_done = true;
    m_timeout.stop();
    stopListening();
    emit pictureTaken(QPixmap::fromImage(picture));
}

void PortalScreenshot::fail(const QString &reason)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    stopListening();
    emit failed(reason);
}
