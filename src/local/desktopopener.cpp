#include "local/desktopopener.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDesktopServices>
#include <QProcess>

namespace {
// xdg-open that finds no program ends within this time.
constexpr int kAnswerMs = 10000;
} // namespace

DesktopOpener *DesktopOpener::instance()
{
    static DesktopOpener *opener = new DesktopOpener;
    return opener;
}

void DesktopOpener::install()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void DesktopOpener::openUrl(const QUrl &url)
{
    const QString path = url.toLocalFile();
    // xdg-open ends when the program it started ends, or soon, non-zero, when
    // it found none; a program that ends later with an error said its own word.
    auto *opener = new QProcess(this);
    const QDeadlineTimer answerTime(kAnswerMs);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(opener, &QProcess::errorOccurred, this, [this, opener, path](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        qWarning() << "cannot open" << path << ":" << opener->errorString();
        opener->deleteLater();
        emit openFailed(path, opener->errorString());
    });
    connect(opener, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, opener, path, answerTime](int code, QProcess::ExitStatus status) {
                opener->deleteLater();
                if (status == QProcess::NormalExit && code == 0)
                    return;
                const QString why = QStringLiteral("xdg-open ended with %1").arg(code);
                qWarning() << "cannot open" << path << ":" << why;
                if (!answerTime.hasExpired())
                    emit openFailed(path, why);
            });
    opener->start();
}
