#include "fileio.h"

#include "localpaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QSettings>

FileIo::FileIo(QObject *parent) : QObject(parent) {}

void FileIo::IsIniPath()
{
    // mkpath rather than one level: a desktop without a Documents folder
    // would otherwise lose every setting.
    QDir().mkpath(LocalPaths::dataFolder());

    const QString userFile = LocalPaths::settingsFile();
    if (QFileInfo(userFile).isFile())
        return;

    const QString appLegacy = LocalPaths::appLegacySettingsFile();
    if (QFileInfo(appLegacy).isFile() && !QFileInfo::exists(userFile)) {
        if (!QFile::copy(appLegacy, userFile)) {
            qWarning() << "restoring the settings file failed:" << appLegacy;
            QMessageBox::information(nullptr, QStringLiteral("错误提示"),
                                     QStringLiteral("恢复原有配置失败1，请重新设置网络环境"));
        }
    }
    const QString docsLegacy = LocalPaths::docsLegacySettingsFile();
    if (QFileInfo(docsLegacy).isFile() && !QFileInfo::exists(userFile)) {
        if (!QFile::copy(docsLegacy, userFile)) {
            qWarning() << "restoring the settings file failed:" << docsLegacy;
            QMessageBox::information(nullptr, QStringLiteral("错误提示"),
                                     QStringLiteral("恢复原有配置失败2，请重新设置网络环境"));
        }
    }
}

QString FileIo::readIniFile(const QString &strGroup, const QString &strKey)
{
    QSettings settings(LocalPaths::settingsFile(), QSettings::IniFormat);
    settings.beginGroup(strGroup);
    const QVariant value = settings.value(strKey);
    // A hand-edited value with bare commas parses as a list; give it back whole.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void FileIo::writeIniFile(const QString &strGroup, const QString &strKey, const QString &strValue)
{
    QSettings settings(LocalPaths::settingsFile(), QSettings::IniFormat);
    settings.beginGroup(strGroup);
    settings.setValue(strKey, strValue);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "settings not saved:" << strGroup << strKey << LocalPaths::settingsFile();
}

QString FileIo::readinifilepath()
{
    const QString stored =
        readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath"));
    // The folder part of an empty path is the current folder.
    const QString folder = stored.isEmpty() ? QStringLiteral(".") : QFileInfo(stored).path();
    if (QFileInfo::exists(folder)) {
        qDebug() << QStringLiteral("上次打开文件对话框选择目录，读取ini文件记录1") << folder;
        return QStringLiteral("file:///") + stored;
    }
    const QString fallback = LocalPaths::defaultSaveFolder();
    qDebug() << QStringLiteral("上次打开文件对话框选择目录，读取ini文件记录2") << fallback;
    return QStringLiteral("file:///") + fallback;
}

void FileIo::writeinifilepath(const QString &strfirepath)
{
    qDebug() << QStringLiteral("打开文件对话框选择目录，并保存到ini文件") << strfirepath;
    writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath"), strfirepath);
}

QString FileIo::getDNSFromFile()
{
    const QString login = QStringLiteral("login");
    m_serverHost = readIniFile(login, QStringLiteral("dnsip"));
    if (m_serverHost.isEmpty()) {
        const QString choice = readIniFile(login, QStringLiteral("useroutnetlogin"));
        if (choice == QLatin1String("0"))
            m_serverHost = readIniFile(login, QStringLiteral("oainnet"));
        else if (choice == QLatin1String("1"))
            m_serverHost = readIniFile(login, QStringLiteral("oaoutnet"));
        else
            m_serverHost = readIniFile(login, QStringLiteral("oatestnet"));
    }
    if (m_serverHost.contains(QLatin1String("http://"))) {
        m_serverHost.remove(QStringLiteral("http://"));
        const int colon = m_serverHost.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            m_serverHost = m_serverHost.left(colon);
    }
    return m_serverHost;
}

void FileIo::setstrDns(const QString &str)
{
    Q_UNUSED(str)
    getDNSFromFile();
}

QString FileIo::getIPFromDNS()
{
    getDNSFromFile();
    const QHostInfo info = QHostInfo::fromName(m_serverHost);
    qDebug() << "login - dnsip" << readIniFile(QStringLiteral("login"), QStringLiteral("dnsip"));
    takeAddresses(info, QStringLiteral("Lookup failed:"));
    return m_resolvedAddress;
}

QString FileIo::getLoginAddress()
{
    m_loginAddress = readIniFile(QStringLiteral("login"), QStringLiteral("dnsip"));
    return m_loginAddress;
}

void FileIo::setInit() {}

void FileIo::slot_get_ip(const QHostInfo &host_info)
{
    takeAddresses(host_info, QStringLiteral("1 Lookup failed:"));
    emit sigDomainResolutionOpenfire(m_resolvedAddress);
}

void FileIo::takeAddresses(const QHostInfo &hostInfo, const QString &failureText)
{
    if (hostInfo.error() != QHostInfo::NoError) {
        qDebug() << failureText << hostInfo.errorString();
        return;
    }
    const QList<QHostAddress> addresses = hostInfo.addresses();
    for (const QHostAddress &address : addresses) {
        qDebug() << "2 Found address suess:" << address.toString();
        m_resolvedAddress = address.toString();
    }
}
