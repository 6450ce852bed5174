/*
 * Builds the starting path for a save dialog from the remembered save location and a name made fit
 * for a file.
 */
#include "browser/engine/savesuggestion.h"

#include "local/fileio.h"

QString SaveSuggestion::bareFileName(const QString &name)
{
    QString bare;
    bare.reserve(name.size());
    for (const QChar c : name)
        bare += (c == QLatin1Char('/') || c == QLatin1Char('\\') || !c.isPrint()) ? QLatin1Char('_')
                                                                                  : c;
    bare = bare.trimmed();
    if (bare == QLatin1String(".") || bare == QLatin1String(".."))
        bare.clear();
    return bare;
}

QString SaveSuggestion::inRememberedFolder(const QString &name)
{
    QString path = FileIo().readinifilepath();
    path.remove(QStringLiteral("file:///"));
    const QString last = path.section(QLatin1Char('/'), -1);
    return path.left(path.size() - last.size()) + bareFileName(name);
}
