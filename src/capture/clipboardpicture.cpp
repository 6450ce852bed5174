/*
 * Checks the clipboard for a picture with no text beside it, writes that picture as a PNG under a
 * time-stamped name in the screenshot folder, and deletes such a file again on request. save
 * repeats the check from available first, and discard deletes only paths whose folder and name
 * prefix match what save writes.
 */
#include "capture/clipboardpicture.h"

#include "capture/picturefile.h"
#include "local/localpaths.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

bool ClipboardPicture::available() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // A null mime data means the clipboard holds nothing, so no picture.
    return data != nullptr && data->hasImage() && !data->hasText();
}

QString ClipboardPicture::save() const
{
    if (!available())
        return QString();
    // The image can still be null if the clipboard changed since the check, which gives an empty
    // path.
    const QImage picture = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    if (picture.isNull())
        return QString();
    const QString folder = LocalPaths::screenshotFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "pasted picture: cannot make the folder" << folder;
        return QString();
    }
    // Two pastes in the same second share a name, so saveAside adds a counter such as " (2)".
    return PictureFile::saveAside(
        picture, folder,
        QStringLiteral("粘贴的图片") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")),
        "PNG");
}

void ClipboardPicture::discard(const QString &path) const
{
    // Only what this class writes: a pasted picture of the screenshot folder.
    const QFileInfo file(QDir::cleanPath(QDir().absoluteFilePath(path)));
    // Both sides are made absolute and the file path is cleaned, so relative or ".." forms compare
    // by the folder they resolve to.
    if (file.absolutePath() == QDir(LocalPaths::screenshotFolder()).absolutePath() &&
        file.fileName().startsWith(QStringLiteral("粘贴的图片")))
        QFile::remove(file.absoluteFilePath());
}
