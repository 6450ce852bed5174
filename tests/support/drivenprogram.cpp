#include "drivenprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char driverBase[] = R"(
import QtQuick 2.12

// The root of a test's driver: the tray calls the scene's root by these
// names, and the real scene the driver made answers them.
Item {
    property var scene: null

    function morvane() { scene.morvane() }
    function captureScreen() { scene.captureScreen() }
    function about() { scene.about() }
    function switchUser() { scene.switchUser() }
    function relogin() { scene.relogin() }
    function main_quit() { scene ? scene.main_quit() : Qt.quit() }
    function trayIconTriggered() { scene.trayIconTriggered() }

    function say(line) { console.log("DRIVER " + line) }

    // Makes the real scene; false, said, when it cannot be made.
    function makeScene() {
        var component = Qt.createComponent("scene/main.qml");
        if (component.status !== Component.Ready) {
            say("no scene " + component.errorString());
            return false;
        }
        scene = component.createObject(null);
        return scene !== null;
    }

    // Signs the scene in through its sign-in page, as a user does.
    function signIn(address, user, password) {
        var page = scene.loginPage;
        page.networkBox.currentIndex = 0;
        page.addressField.text = address;
        page.userField.text = user;
        page.passwordField.text = password;
        page.signIn();
    }
}
)";

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

bool DrivenProgram::make(const QString &folder, const QByteArray &driverQml,
                         const QStringList &modules)
{
    m_folder = folder;
    const QString app = QStringLiteral(KIV_APP_DIR);
    if (!QDir().mkpath(folder + QStringLiteral("/qml")) ||
        !QFile::copy(app + QStringLiteral("/kiv"), executable()) ||
        !copyFolder(app + QStringLiteral("/qml"), folder + QStringLiteral("/qml/scene")) ||
        !write(folder + QStringLiteral("/qml/Driver.qml"), driverBase) ||
        !write(folder + QStringLiteral("/qml/main.qml"), driverQml))
        return false;
    // Without the sound module the program plays no chimes: under
    // AddressSanitizer, a scene that played one leaves objects behind at the
    // exit, which would fail the tests that check the program's leaks.
    for (const QString &part : QStringList{QStringLiteral("mysound")} + modules) {
        if (!QFile::link(app + QLatin1Char('/') + part, folder + QLatin1Char('/') + part))
            return false;
    }
    return true;
}

QString DrivenProgram::logText(const QString &home)
{
    QString text;
    const QDir logs(home + QStringLiteral("/Documents/morvane_kiv/log"));
    for (const QString &name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

QString DrivenProgram::driverLines(const QString &home)
{
    QStringList lines;
    for (const QString &line : logText(home).split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QStringLiteral("DRIVER "));
        if (at >= 0)
            lines << line.mid(at);
    }
    return lines.join(QLatin1Char('\n'));
}

bool DrivenProgram::copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}
