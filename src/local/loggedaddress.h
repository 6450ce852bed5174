// Addresses written to the log files: an OA address carries the session id
// (and a download its token) in its query, which the logs must never hold.
#pragma once

#include <QString>
#include <QUrl>

class LoggedAddress
{
public:
    // The address without its query, fragment and user info.
    static QString of(const QUrl &url);
    static QString of(const QString &url);
};
