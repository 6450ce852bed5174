/*
 * Reduces an address to what a log may hold; text addresses are parsed tolerantly first.
 */
#include "local/loggedaddress.h"

QString LoggedAddress::of(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toDisplayString();
}

QString LoggedAddress::of(const QString &url)
{
    return of(QUrl(url, QUrl::TolerantMode));
}
