// Asks the OA server which client version it offers and hands over to the
// updater. A QML type; the scene makes its own instances.
#pragma once

#include "oa/oneshotmanagers.h"
#include "oa/packagedownload.h"

#include <QString>
#include <QThread>
#include <QUrl>

class QNetworkReply;

class GetClientversion : public QThread
{
    Q_OBJECT
public:
    explicit GetClientversion(QObject *parent = nullptr);
    ~GetClientversion() override;

    // Why an update could not be had (sigUpdateFailed).
    enum UpdateFailure {
        AddressRefused = 1,
        DownloadFailed,
        NotAPackage,
        NotSaved,
        SignatureMissing, // no <package>.sig could be had from the server
        SignatureBad      // not a good signature of a key of the trusted keyrings
    };
    Q_ENUM(UpdateFailure)

    static constexpr int installerStartMs = 30000;

    Q_INVOKABLE void getClientversionfromSever(const QString &strUrl);
    // Starts "renovo.exe" beside the executable with the version and the
    // package address, and quits only when it did start. Where there is none
    // (the Linux installs), fetches the package from the OA server that the
    // version query asked into the cache's "update" folder and hands it to
    // the desktop's package installer (xdg-open), then quits, but only with
    // a good signature (PackageDownload); the client keeps running when any
    // of it fails, and says why.
    Q_INVOKABLE void openIpdatapress(const QString &strUrl, const QString &strVersion);

    int managersInFlight() const;

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void sigGetVersionSuccess(const QString &strVersion, const QString &strfiledownUrl);
    void sigGetVersionErr();
    // The package could not be had; iReason is an UpdateFailure.
    void sigUpdateFailed(int iReason);
    // The package is at strPath, but no package installer took it.
    void sigUpdateReady(const QString &strPath);

private:
    void downloadPackage(const QUrl &url, const QString &version);
    void handToInstaller(const QString &path);

    OneShotManagers m_managers;
    QUrl m_server; // where the last version query went: packages come only from there
    PackageDownload *m_download = nullptr;
};
