// Checks a client package against its detached OpenPGP signature with gpgv
// and the keyrings the Debian package installs: a package passes only with a
// good signature by a key of those keyrings.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

class PackageSignature : public QObject
{
    Q_OBJECT
public:
    static constexpr int timeoutMs = 30000;
    // The largest detached signature fetched; a real one is a few hundred bytes.
    static constexpr qint64 signatureCap = 64 * 1024;

    explicit PackageSignature(QObject *parent = nullptr);

    // The folder of trusted keyrings (every *.gpg in it): $KIV_KEYRING_DIR
    // when set (tests and scripts/run point it at the development key), else
    // the folder fixed at build time, /usr/share/kiv/keyrings by default.
    static QString keyringFolder();

    // Runs gpgv on `file` and `signature`; ends with one `checked`.
    void start(const QString &file, const QString &signature);

signals:
    // `good`: gpgv ended with 0 and reported a valid, good signature of a key
    // in the keyrings, and nothing against it. `why`: what it said otherwise.
    void checked(bool good, const QString &why);

private:
    void finish(bool good, const QString &why);
    void evaluate(int exitCode, QProcess::ExitStatus status);

    QProcess m_gpgv;
    QTimer m_timeout;
    bool m_done = true;
};
