// A QML type through which the scene opens platform windows (bare web windows
// whose pages talk back through the page bridge), sends one-off GET requests
// with the session cookie, and hears what the pages send.
#pragma once

#include "local/lazynetworkmanager.h"

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class WebRunPlatform : public QObject
{
    Q_OBJECT
public:
    explicit WebRunPlatform(QObject *parent = nullptr);

    // The OA side's GET with the session cookie, handed in at start-up; it
    // caps and times out the reply as every OA call is.
    using SessionGet = std::function<QNetworkReply *(QNetworkAccessManager *, const QString &url,
                                                     const QString &sessionId)>;
    static void setSessionGet(SessionGet get);

public slots:
    void _vNewWindows(QString url, QString title1 = QStringLiteral("oa办公"), bool maxshow = true,
                      QString urlHead = QString());
    void _slot_request(QString url, QString cookie);
    void replyFinished(QNetworkReply *reply);
    void _slot_webgetData(QString a, QString b, QString c);
    void _slot_close();
    bool _slot_returnStat();
    void _slot_setStat(bool);
    void _slot_setRoomid(QString roomId);

signals:
    void sigReplyMessage(QString text);
    void _sig_webgetDatal(QString a, QString b, QString c);
    void _sig_close();

private:
    LazyNetworkManager m_manager;
    QString m_roomId;
    QString m_lastCookie;
};
