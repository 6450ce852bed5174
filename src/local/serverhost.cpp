#include "local/serverhost.h"

#include "local/settingsfile.h"

#include <QDebug>
#include <QHostAddress>

namespace {

QString loginSetting(const char *key)
{
    return SettingsFile::read(QStringLiteral("login"), QLatin1String(key));
}

} // namespace

QString ServerHost::typedAddress()
{
    const QString typed = loginSetting("dnsip");
    if (!typed.isEmpty())
        return typed;
    const QString choice = loginSetting("useroutnetlogin");
    // Any other value, empty included, selects the test network's address.
    if (choice == QLatin1String("0"))
        return loginSetting("oainnet");
    if (choice == QLatin1String("1"))
        return loginSetting("oaoutnet");
    return loginSetting("oatestnet");
}

QString ServerHost::derive()
{
    m_host = typedAddress();
    if (m_host.contains(QLatin1String("http://"))) {
        m_host.remove(QStringLiteral("http://"));
        const int colon = m_host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            m_host = m_host.left(colon);
    }
    return m_host;
}

QString ServerHost::resolve()
{
    derive();
    const QHostInfo info = QHostInfo::fromName(m_host);
    qDebug() << "login - dnsip" << loginSetting("dnsip");
    take(info, QStringLiteral("Lookup failed:"));
    return m_address;
}

void ServerHost::take(const QHostInfo &hostInfo, const QString &failureText)
{
    if (hostInfo.error() != QHostInfo::NoError) {
        qDebug() << failureText << hostInfo.errorString();
        return;
    }
    const QList<QHostAddress> addresses = hostInfo.addresses();
    for (const QHostAddress &address : addresses) {
        qDebug() << "2 Found address suess:" << address.toString();
        m_address = address.toString();
    }
}
