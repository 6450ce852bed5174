/*
 * Asks the OA server which client version it offers, then either starts the updater program beside
 * the executable or fetches the package itself and hands it to the desktop's package installer.
 * Each version query gets its own network manager from m_managers, which is handed back once the
 * answer's body has been read. A package is fetched only from the same origin as the last version
 * query, so getClientversionfromSever must run before openIpdatapress takes the download path.
 * Only one PackageDownload runs at a time; m_download is non-null exactly while it runs.
 */
#include "oa/getclientversion.h"

#include "local/localpaths.h"
#include "local/privatefolder.h"
#include "oa/oahttp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Only http and https qualify; hosts compare without case and a missing port counts as the
// scheme's default, so an https address with no port matches the same host with :443, while http
// against https never matches. An empty m_server has no scheme and so refuses everything.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return (a.scheme() == QLatin1String("http") || a.scheme() == QLatin1String("https")) &&
           a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The server's version text, cleaned to what a file name may hold.
QString packageFileName(const QString &version)
{
    // Capped at 64 characters before filtering; for example "2.1.0 beta" becomes
    // "kiv_2.1.0beta.deb", and a version with no allowed character gives "kiv_update.deb".
    QString cleaned = version.left(64);
    cleaned.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z.+~-]")));
    return QStringLiteral("kiv_%1.deb").arg(cleaned.isEmpty() ? QStringLiteral("update") : cleaned);
}

} // namespace

GetClientversion::GetClientversion(QObject *parent) : QThread(parent) {}

GetClientversion::~GetClientversion()
{
    // Stops the thread's event loop and waits for it, so the object is never destroyed under a
    // running thread.
    quit();
    wait();
}

void GetClientversion::getClientversionfromSever(const QString &strUrl)
{
    qDebug() << QStringLiteral("最新包版本获取接口地址") << strUrl;
    // Remembered as the only origin downloadPackage will accept packages from.
    m_server = QUrl(strUrl, QUrl::TolerantMode);
    QNetworkAccessManager *manager = m_managers.create();
    connect(manager, &QNetworkAccessManager::finished, this, &GetClientversion::replyFinished);
    OaHttp::get(manager, strUrl);
}

void GetClientversion::replyFinished(QNetworkReply *reply)
{
    // The body is taken before the manager goes back to m_managers, since the reply belongs to
    // that manager.
    const QByteArray body = OaHttp::body(reply);
    m_managers.release(reply->manager());

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that is not JSON emits sigGetVersionErr.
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
    // Missing keys arrive as empty strings.
    emit sigGetVersionSuccess(offer.value(QLatin1String("softVersionPCNO")).toString(),
                              offer.value(QLatin1String("pcfilePath")).toString());
}

void GetClientversion::openIpdatapress(const QString &strUrl, const QString &strVersion)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/renovo.exe");
    // Without the updater program the package is fetched here instead, and the client keeps
    // running until that succeeds.
    if (!QFileInfo(program).isExecutable()) {
        downloadPackage(QUrl(strUrl, QUrl::TolerantMode), strVersion);
        return;
    }
    const QStringList arguments{strVersion, strUrl};
    // Detached, so the updater outlives this process; startDetached returns
    // once the program has started or failed to.
    if (!QProcess::startDetached(program, arguments)) {
        qWarning() << "the updater could not be started; the client keeps running:" << program
                   << arguments;
        return;
    }
    qDebug() << "updater started:" << program << arguments;
    // Quits only after the updater has started, so a failed start leaves the client usable.
    QCoreApplication::quit();
}

void GetClientversion::downloadPackage(const QUrl &url, const QString &version)
{
    // A second request while one runs is dropped without any signal.
    if (m_download)
        return; // one at a time
    if (!sameOrigin(url, m_server)) {
        qWarning() << "client package refused: not from the OA server" << m_server.toString() << ":"
                   << url.toString();
        emit sigUpdateFailed(AddressRefused);
        return;
    }
    const QString folder = LocalPaths::updateFolder();
    PrivateFolder::makeCacheFolder(folder);
    m_download = new PackageDownload(this);
    // Both handlers clear m_download before acting, so a following downloadPackage call is
    // accepted again.
    connect(m_download, &PackageDownload::finished, this, [this](const QString &path) {
        m_download->deleteLater();
        m_download = nullptr;
        handToInstaller(path);
    });
    connect(m_download, &PackageDownload::failed, this, [this](PackageDownload::Failure failure) {
        m_download->deleteLater();
        m_download = nullptr;
        // Each PackageDownload failure maps to the UpdateFailure of the same name.
        switch (failure) {
        case PackageDownload::NotAPackage:
            emit sigUpdateFailed(NotAPackage);
            break;
        case PackageDownload::NotSaved:
            emit sigUpdateFailed(NotSaved);
            break;
        case PackageDownload::SignatureMissing:
            emit sigUpdateFailed(SignatureMissing);
            break;
        case PackageDownload::SignatureBad:
            emit sigUpdateFailed(SignatureBad);
            break;
        case PackageDownload::DownloadFailed:
            emit sigUpdateFailed(DownloadFailed);
            break;
        }
    });
    m_download->start(url, folder + packageFileName(version));
}

void GetClientversion::handToInstaller(const QString &path)
{
    // No parent: an installer that still runs when the client quits goes on.
    auto *installer = new QProcess;
    // xdg-open passes the package to whatever the desktop associates with it.
    installer->setProgram(QStringLiteral("xdg-open"));
    installer->setArguments({path});
    installer->setProcessChannelMode(QProcess::ForwardedChannels);
    auto handedOver = [path] {
        qDebug() << "the client package was handed to the package installer; quitting:" << path;
        QCoreApplication::quit();
    };
    auto notTaken = [this, installer, path](const QString &why) {
        qWarning() << "no package installer took the client package" << path << ":" << why;
        installer->deleteLater();
        emit sigUpdateReady(path);
    };
    connect(installer, &QProcess::errorOccurred, this,
            [installer, notTaken](QProcess::ProcessError e) {
                // Only a failed start is handled here; a process that did start reports through
                // finished instead.
                if (e == QProcess::FailedToStart)
                    notTaken(installer->errorString());
            });
    connect(installer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [installer, handedOver, notTaken](int code, QProcess::ExitStatus status) {
                // Exit code 0 counts as handed over; any other code or a crash leaves the package
                // in place and emits sigUpdateReady.
                if (status == QProcess::NormalExit && code == 0) {
                    installer->deleteLater();
                    handedOver();
                } else {
                    notTaken(QStringLiteral("xdg-open ended with %1").arg(code));
                }
            });
    // An installer that runs in the foreground keeps xdg-open waiting.
    QTimer::singleShot(installerStartMs, installer, [installer, handedOver] {
        // Still running after installerStartMs (30 seconds) is taken as handed over; the timer is
        // a child of installer and so dies with it.
        if (installer->state() == QProcess::Running)
            handedOver();
    });
    installer->start();
}

int GetClientversion::managersInFlight() const
{
    // Managers created for version queries whose answers have not yet arrived.
    return m_managers.count();
}
