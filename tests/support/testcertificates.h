// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with the openssl program in a folder of the caller's, for
// TLS on loopback. The authority is trusted by nobody until a test says so.
#pragma once

#include <QString>

class TestCertificates
{
public:
    explicit TestCertificates(const QString &folder);

    bool make(); // false (and a warning) when openssl failed

    QString authority() const;   // the authority's certificate, PEM
    QString certificate() const; // the server's certificate, PEM
    QString key() const;         // the server's private key, PEM

private:
    QString m_folder;
};
