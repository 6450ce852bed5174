#include "browser/engine/browserpictures.h"

#include <QHash>

const QIcon &BrowserPictures::icon(const char *name)
{
    static QHash<QByteArray, QIcon> icons;
    auto found = icons.find(name);
    if (found == icons.end())
        found = icons.insert(
            name, QIcon(QStringLiteral(":/resource/images/browser/") + QLatin1String(name)));
    return *found;
}
