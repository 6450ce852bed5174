// FileIo: the gateway to the local disk for the scene and for native code.
// Settings are read and written per call (no cache), so every instance sees
// what any other instance or process wrote last.
#pragma once

#include <QHostInfo>
#include <QObject>
#include <QString>

class FileIo : public QObject
{
    Q_OBJECT
public:
    explicit FileIo(QObject *parent = nullptr);

    // Makes the data folder and restores a legacy settings file; start-up only.
    static void IsIniPath();

    Q_INVOKABLE QString readIniFile(const QString &strGroup, const QString &strKey);
    Q_INVOKABLE void writeIniFile(const QString &strGroup, const QString &strKey,
                                  const QString &strValue);
    Q_INVOKABLE QString readinifilepath();
    Q_INVOKABLE void writeinifilepath(const QString &strfirepath);
    Q_INVOKABLE QString getDNSFromFile();
    Q_INVOKABLE void setstrDns(const QString &str);
    Q_INVOKABLE QString getIPFromDNS();
    Q_INVOKABLE QString getLoginAddress();
    Q_INVOKABLE void setInit();

public slots:
    void slot_get_ip(const QHostInfo &host_info);

signals:
    void sigDomainResolutionOpenfire(const QString &strOpenfireIp);

private:
    void takeAddresses(const QHostInfo &hostInfo, const QString &failureText);

    QString m_serverHost;
    QString m_resolvedAddress;
    QString m_loginAddress;
};
