// Fetches one client package into a file: a size cap and a time-out on the
// read, no redirects, and only a Debian package is kept. The file is written
// aside and put in place once it is whole.
#pragma once

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

class PackageDownload : public QObject
{
    Q_OBJECT
public:
    enum Failure { DownloadFailed, NotAPackage, NotSaved };
    Q_ENUM(Failure)

    static constexpr qint64 sizeCap = 256 * 1024 * 1024;
    static constexpr int idleTimeoutMs = 30000; // no byte for this long ends the download

    explicit PackageDownload(QObject *parent = nullptr);

    void start(const QUrl &url, const QString &target);

signals:
    void finished(const QString &path);
    void failed(PackageDownload::Failure failure);

private:
    void receive();
    void complete();
    void fail(Failure failure, const QString &why);

    QNetworkAccessManager m_network;
    QNetworkReply *m_reply = nullptr;
    QFile m_part;
    QString m_target;
    qint64 m_received = 0;
    bool m_overCap = false;
};
