#include "local/settingsfile.h"

#include "local/privatefolder.h"

#include "local/inifile.h"
#include "local/localpaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Copies a legacy settings file into place unless one is there already.
void restoreFrom(const QString &legacy, const QString &userFile, const QString &failureText)
{
    if (!QFileInfo(legacy).isFile() || QFileInfo::exists(userFile))
        return;
    if (QFile::copy(legacy, userFile))
        return;
    qWarning() << "restoring the settings file failed:" << legacy;
    QMessageBox::information(nullptr, QStringLiteral("错误提示"), failureText);
}

} // namespace

void SettingsFile::restore()
{
    // mkpath rather than one level: a desktop without a Documents folder
    // would otherwise lose every setting.
    // Settings, records, logs and history are the user's alone.
    PrivateFolder::make(LocalPaths::dataFolder());

    const QString userFile = LocalPaths::settingsFile();
    if (QFileInfo(userFile).isFile()) {
        PrivateFolder::restrictFile(userFile);
        return;
    }
    restoreFrom(LocalPaths::appLegacySettingsFile(), userFile,
                QStringLiteral("恢复原有配置失败1，请重新设置网络环境"));
    restoreFrom(LocalPaths::docsLegacySettingsFile(), userFile,
                QStringLiteral("恢复原有配置失败2，请重新设置网络环境"));
}

QString SettingsFile::read(const QString &group, const QString &key)
{
    return IniFile(LocalPaths::settingsFile()).read(group, key);
}

void SettingsFile::write(const QString &group, const QString &key, const QString &value)
{
    IniFile(LocalPaths::settingsFile()).write(group, key, value);
}
