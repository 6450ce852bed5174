// Asks the OA server which client version it offers and hands over to the
// updater. A QML type; the scene makes its own instances.
#pragma once

#include "oa/oneshotmanagers.h"

#include <QString>
#include <QThread>

class QNetworkReply;

class GetClientversion : public QThread
{
    Q_OBJECT
public:
    explicit GetClientversion(QObject *parent = nullptr);
    ~GetClientversion() override;

    Q_INVOKABLE void getClientversionfromSever(const QString &strUrl);
    // Starts "renovo.exe" beside the executable with the version and the
    // package address, and quits only when it did start.
    Q_INVOKABLE void openIpdatapress(const QString &strUrl, const QString &strVersion);

    int managersInFlight() const;

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigGetVersionSuccess(const QString &strVersion, const QString &strfiledownUrl);
    void sigGetVersionErr();

private:
    OneShotManagers m_managers;
};
