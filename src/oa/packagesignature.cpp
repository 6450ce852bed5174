/*
 * Runs gpgv once per start() and turns its ending into exactly one checked signal. start() clears
 * m_done and starts the single-shot timer and the process. The first of three endings calls
 * finish(): the timer, which kills gpgv, a failure to start, or evaluate() when the process exits.
 * m_done makes finish() and evaluate() ignore every ending after the first. The finished of a
 * killed process therefore emits nothing more.
 */
#include "oa/packagesignature.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#ifndef KIV_KEYRING_DIR
// The build can set another folder with -DKIV_KEYRING_DIR; the environment variable of that name
// still wins at run time.
#define KIV_KEYRING_DIR "/usr/share/kiv/keyrings"
#endif

namespace {

// Status keywords that speak against a signature, whatever else is said.
const QStringList refusing = {QStringLiteral("BADSIG"),    QStringLiteral("ERRSIG"),
                              QStringLiteral("EXPSIG"),    QStringLiteral("EXPKEYSIG"),
                              QStringLiteral("REVKEYSIG"), QStringLiteral("NODATA"),
                              QStringLiteral("NO_PUBKEY"), QStringLiteral("FAILURE")};

} // namespace

PackageSignature::PackageSignature(QObject *parent) : QObject(parent), m_gpgv(this), m_timeout(this)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // Whenever the finished of the killed process arrives, evaluate() finds m_done set and
        // returns.
        m_gpgv.kill();
        finish(false, QStringLiteral("gpgv gave no answer within %1 ms").arg(timeoutMs));
    });
    connect(&m_gpgv, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start ends the check here; a crash still ends through finished and
        // evaluate().
        if (error == QProcess::FailedToStart)
            finish(false, QStringLiteral("gpgv could not be started: ") + m_gpgv.errorString());
    });
    connect(&m_gpgv, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &PackageSignature::evaluate);
}

QString PackageSignature::keyringFolder()
{
    const QString configured = qEnvironmentVariable("KIV_KEYRING_DIR");
    // An empty variable counts as unset.
    return configured.isEmpty() ? QStringLiteral(KIV_KEYRING_DIR) : configured;
}

void PackageSignature::start(const QString &file, const QString &signature)
{
    m_done = false;
    const QDir folder(keyringFolder());
    const QFileInfoList keyrings =
        folder.entryInfoList({QStringLiteral("*.gpg")}, QDir::Files | QDir::Readable, QDir::Name);
    if (keyrings.isEmpty()) {
        // Without a keyring gpgv is not run at all. m_done was just cleared, so this finish()
        // emits.
        finish(false, QStringLiteral("no keyring (*.gpg) in ") + folder.absolutePath());
        return;
    }
    // Only the keyrings named: gpgv reads no default keyring then. Status
    // lines on standard output, its messages on standard error.
    QStringList arguments{QStringLiteral("--status-fd"), QStringLiteral("1")};
    for (const QFileInfo &keyring : keyrings)
        arguments << QStringLiteral("--keyring") << keyring.absoluteFilePath();
    // "--" ends the options, so a path starting with a dash is taken as a file.
    arguments << QStringLiteral("--") << signature << file;
    // Standard input is the null device, so gpgv never waits on input.
    m_gpgv.setStandardInputFile(QProcess::nullDevice());
    m_timeout.start();
    m_gpgv.start(QStringLiteral("gpgv"), arguments);
}

void PackageSignature::evaluate(int exitCode, QProcess::ExitStatus status)
{
    // After a time-out or a failed start the answer has already been emitted.
    if (m_done)
        return;
    // A good signature says a few short lines; more is not gpgv's answer.
    const QString output = QString::fromUtf8(m_gpgv.readAllStandardOutput().left(16 * 1024));
    const QString messages =
        QString::fromUtf8(m_gpgv.readAllStandardError().left(4096)).simplified();
    bool good = false;
    bool valid = false;
    QStringList against;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("[GNUPG:] ")))
            continue;
        // The keyword is the first word after the 9-character "[GNUPG:] " prefix; "GOODSIG <keyid>
        // <name>" gives GOODSIG.
        const QString keyword = line.mid(9).section(QLatin1Char(' '), 0, 0);
        if (keyword == QLatin1String("GOODSIG"))
            good = true;
        else if (keyword == QLatin1String("VALIDSIG"))
            valid = true;
        else if (refusing.contains(keyword))
            against << keyword;
    }
    // All five conditions must hold. Exit 0 with GOODSIG and VALIDSIG but also EXPKEYSIG still
    // fails.
    if (status != QProcess::NormalExit || exitCode != 0 || !good || !valid || !against.isEmpty()) {
        // A crash is reported as -1, since the exit code means nothing then. Refusing keywords
        // follow the code, comma-joined, and gpgv's messages follow them.
        finish(false,
               QStringLiteral("gpgv ended with %1%2: %3")
                   .arg(status == QProcess::NormalExit ? exitCode : -1)
                   .arg(against.isEmpty() ? QString()
                                          : QLatin1Char(' ') + against.join(QLatin1Char(',')))
                   .arg(messages));
        return;
    }
    finish(true, messages);
}

void PackageSignature::finish(bool good, const QString &why)
{
    // finish() is reachable from the timer, the error slot, evaluate() and start(); only the first
    // call emits and stops the timer.
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    emit checked(good, why);
}
