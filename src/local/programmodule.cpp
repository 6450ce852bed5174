/*
 * Loads a plugin from the executable's folder and returns its root object, logging each failure.
 */
#include "local/programmodule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPluginLoader>

QObject *ProgramModule::load(const QString &fileName, QString *error)
{
    QPluginLoader loader(QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName);
    // The loader is destroyed on return; this hint keeps the library and its instance loaded
    // anyway.
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    QObject *instance = loader.instance();
    if (!instance) {
        *error = loader.errorString();
        qWarning() << "the module" << fileName << "cannot be loaded:" << *error;
        return nullptr;
    }
    qDebug() << "module loaded:" << loader.fileName();
    return instance;
}
