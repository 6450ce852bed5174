// Pictures the client makes (screen captures, pasted pictures) are written
// beside what is in their folder already, never over it.
#pragma once

#include <QImage>
#include <QString>

namespace PictureFile {

// Writes `picture` as FOLDER/BASENAME.EXT, or "BASENAME (2).EXT" and so on
// when that name is taken, in `format` ("JPG", "PNG"); its path, or an empty
// string (logged) when it could not be written.
QString saveAside(const QImage &picture, const QString &folder, const QString &baseName,
                  const char *format);

} // namespace PictureFile
