#include "temporaryhome.h"

#include <QDir>

TemporaryHome::TemporaryHome()
{
    if (qEnvironmentVariable("HOME").contains(QLatin1String("/kivtest.")))
        return; // in-temp-home made one already
    m_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kivtest.XXXXXX"));
    const QByteArray home = m_home->path().toLocal8Bit();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    qunsetenv("XDG_DOCUMENTS_DIR");
    QDir(m_home->path()).mkpath(QStringLiteral("Documents"));
    QDir(m_home->path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(m_home->path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
