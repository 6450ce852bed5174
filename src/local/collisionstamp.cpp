#include "local/collisionstamp.h"

#include <QDateTime>

QString CollisionStamp::stamp(const QString &sendTimeSecondsText)
{
    const qint64 seconds = sendTimeSecondsText.trimmed().toLongLong();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)
        .toString(QStringLiteral("[yyyy-MM-dd_hh-mm-ss]"));
}

QString CollisionStamp::insert(const QString &path, const QString &stamp)
{
    // Only a dot in the file name counts: "a.b/report" has no extension.
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < nameStart)
        return path + stamp;
    QString stamped = path;
    stamped.insert(dot, stamp);
    return stamped;
}
