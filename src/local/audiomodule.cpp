#include "local/audiomodule.h"

#include "local/audio/audioparts.h"
#include "local/programmodule.h"

#include <QObject>

AudioParts *AudioModule::parts(QString *error)
{
    static QString loadError;
    static AudioParts *const loaded = qobject_cast<AudioParts *>(
        ProgramModule::load(QStringLiteral("kivaudio.so"), &loadError));
    if (error)
        *error = loadError;
    return loaded;
}
