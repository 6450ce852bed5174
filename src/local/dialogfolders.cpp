#include "local/dialogfolders.h"

#include "local/localpaths.h"
#include "local/settingsfile.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kGroup = QStringLiteral("openfiledialog");

// The purposes are the program's own words; anything else would name any key.
bool knownPurpose(const QString &purpose)
{
    static const QRegularExpression word(
        QStringLiteral("^(open|save)(file|picture)$|^cachefolder$"));
    return word.match(purpose).hasMatch();
}

} // namespace

QString DialogFolders::startFolder(const QString &purpose)
{
    if (knownPurpose(purpose)) {
        QString last = SettingsFile::read(kGroup, purpose);
        // Saves used to share one remembered path, "filepath".
        if (last.isEmpty() && purpose.startsWith(QLatin1String("save"))) {
            const QString legacy = SettingsFile::read(kGroup, QStringLiteral("filepath"));
            if (QFileInfo(legacy).isAbsolute())
                last = QFileInfo(legacy).path();
        }
        if (QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
            return last;
    }
    return LocalPaths::documentsFolder();
}

void DialogFolders::remember(const QString &purpose, const QString &chosenPath)
{
    if (!knownPurpose(purpose) || chosenPath.isEmpty()) {
        qWarning() << "dialog folder not remembered:" << purpose << chosenPath;
        return;
    }
    const QFileInfo chosen(chosenPath);
    SettingsFile::write(kGroup, purpose,
                        chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath());
}
