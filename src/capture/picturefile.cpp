/*
 * Writes an image into a folder as a new file and never over an existing one. It tries the base
 * name, then the base name with a counter. It returns the path it wrote, or an empty string after
 * logging a warning.
 */
#include "capture/picturefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PictureFile {

QString saveAside(const QImage &picture, const QString &folder, const QString &baseName,
                  const char *format)
{
    const QString base = QDir(folder).filePath(baseName);
    // The extension is the format in lower case: "PNG" gives ".png".
    const QString extension = QLatin1Char('.') + QString::fromLatin1(format).toLower();
    for (int n = 1; n <= 999; ++n) {
        // Tries "name.png", then "name (2).png", and so on up to "name (999).png".
        const QString path =
            base + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + extension;
        QFile file(path);
        // NewOnly: a file that appeared meanwhile is never replaced.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a clash with an existing file moves on to the next number. Any other failure to
            // open ends the attempt.
            if (QFileInfo::exists(path))
                continue;
            qWarning() << "cannot create" << path << file.errorString();
            return QString();
        }
        if (picture.save(&file, format))
            return path;
        qWarning() << "cannot write the picture to" << path;
        // A partly written file is removed so that its name stays free.
        file.remove();
        return QString();
    }
    qWarning() << "no free name for" << base;
    return QString();
}

} // namespace PictureFile
