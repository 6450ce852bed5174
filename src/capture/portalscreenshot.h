// One screenshot asked of the desktop portal (org.freedesktop.portal.Screenshot)
// on the session bus: the portal answers later, through a request object,
// with the address of a picture file.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QTimer>
#include <QVariantMap>

class QDBusPendingCallWatcher;

class PortalScreenshot : public QObject
{
    Q_OBJECT
public:
    static constexpr int answerTimeoutMs = 60000; // the portal may first ask the user
    static constexpr qint64 maxPictureBytes = 512LL * 1024 * 1024;
    static constexpr qint64 maxPicturePixels = 16384LL * 16384;

    explicit PortalScreenshot(QObject *parent = nullptr);

    // Answers with exactly one of the two signals.
    void request();

signals:
    void pictureTaken(const QPixmap &picture);
    void failed(const QString &reason);

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    void onCallFinished(QDBusPendingCallWatcher *watcher);
    bool listenTo(const QString &requestPath);
    void stopListening();
    void fail(const QString &reason);

    QString m_requestPath;
    QTimer m_timeout;
    bool m_done = false;
};
