// The desktop's way of opening local files and folders: installed as the
// handler of file: addresses, so that every QDesktopServices::openUrl of a
// local file goes through xdg-open here, and it says when no program took
// one, so that the user learns why nothing opened.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    static DesktopOpener *instance(); // process-wide, never destroyed

    // Makes it the handler of file: addresses; start-up calls it once.
    void install();

public slots:
    void openUrl(const QUrl &url);

signals:
    // No program opened `path`; `why` is for the log.
    void openFailed(const QString &path, const QString &why);

private:
    DesktopOpener() = default;
};
