#include "oa/getclientversion.h"

#include "oa/oahttp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

GetClientversion::GetClientversion(QObject *parent) : QThread(parent) {}

GetClientversion::~GetClientversion()
{
    quit();
    wait();
}

void GetClientversion::getClientversionfromSever(const QString &strUrl)
{
    qDebug() << QStringLiteral("最新包版本获取接口地址") << strUrl;
    QNetworkAccessManager *manager = m_managers.create();
    connect(manager, &QNetworkAccessManager::finished, this, &GetClientversion::replyFinished);
    OaHttp::get(manager, strUrl);
}

void GetClientversion::replyFinished(QNetworkReply *reply)
{
    const QByteArray body = OaHttp::body(reply);
    m_managers.release(reply->manager());

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (document.isNull() || parseError.error != QJsonParseError::NoError) {
        qWarning() << "version answer unreadable:" << parseError.errorString() << body.left(200);
        emit sigGetVersionErr();
        return;
    }
    if (!document.isObject() || !document.object().contains(QLatin1String("object"))) {
        qWarning() << "version answer without \"object\":" << body.left(200);
        return;
    }
    const QJsonObject offer = document.object().value(QLatin1String("object")).toObject();
    emit sigGetVersionSuccess(offer.value(QLatin1String("softVersionPCNO")).toString(),
                              offer.value(QLatin1String("pcfilePath")).toString());
}

void GetClientversion::openIpdatapress(const QString &strUrl, const QString &strVersion)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/renovo.exe");
    const QStringList arguments{strVersion, strUrl};
    // Detached, so the updater outlives this process; startDetached returns
    // once the program has started or failed to.
    if (!QProcess::startDetached(program, arguments)) {
        qWarning() << "the updater could not be started; the client keeps running:" << program
                   << arguments;
        return;
    }
    qDebug() << "updater started:" << program << arguments;
    QCoreApplication::quit();
}

int GetClientversion::managersInFlight() const
{
    return m_managers.count();
}
