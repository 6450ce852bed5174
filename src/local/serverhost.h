// The OA server's host as the settings name it, and its address: derived
// from login/dnsip or the chosen network's address, and looked up.
#pragma once

#include <QHostInfo>
#include <QString>

class ServerHost
{
public:
    // The OA address as the settings hold it: login/dnsip, else the address
    // of the chosen network.
    static QString typedAddress();
    // The host of the settings: "http://" removed with the port after it;
    // any other address is kept whole.
    QString derive();
    // Derives the host and looks it up, blocking the calling thread.
    QString resolve();
    // Takes the addresses of a finished look-up (the last one wins); a
    // failure keeps the address found before and logs `failureText`.
    void take(const QHostInfo &hostInfo, const QString &failureText);

    QString host() const { return m_host; }
    QString address() const { return m_address; }

private:
    QString m_host;
    QString m_address;
};
