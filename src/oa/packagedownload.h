// Fetches one client package into a file, with its detached signature
// (<package URL>.sig, beside it on the same server): a size cap and a
// time-out on each read, no redirects, and only a Debian package with a good
// signature (PackageSignature) is kept. The file is written aside and put in
// place once it is whole and checked; nothing is left otherwise.
#pragma once

#include "oa/packagesignature.h"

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
    enum Failure { DownloadFailed, NotAPackage, NotSaved, SignatureMissing, SignatureBad };
    Q_ENUM(Failure)

    static constexpr qint64 sizeCap = 256 * 1024 * 1024;
    static constexpr int idleTimeoutMs = 30000; // no byte for this long ends the download

    explicit PackageDownload(QObject *parent = nullptr);

    void start(const QUrl &url, const QString &target);

signals:
    void finished(const QString &path);
    void failed(PackageDownload::Failure failure);

private:
    // Fetches `url` into m_part, up to `cap` bytes; complete() follows.
    void fetch(const QUrl &url, qint64 cap);
    void receive();
    void complete();
    void packageFetched();
    void signatureFetched();
    void signatureChecked(bool good, const QString &why);
    void fail(Failure failure, const QString &why);

    QNetworkAccessManager m_network;
    PackageSignature m_signature;
    QNetworkReply *m_reply = nullptr;
    QFile m_part;
    QUrl m_url;
    QString m_target;
    QString m_packagePart;
    QString m_signaturePart;
    qint64 m_cap = 0;
    qint64 m_received = 0;
    qint64 m_packageSize = 0;
    bool m_overCap = false;
    bool m_fetchingSignature = false;
};
