#include "local/audiomodule.h"

#include "local/audio/audioparts.h"
#include "local/programmodule.h"

AudioParts *AudioModule::parts(QString *error)
{
    return ProgramModule::instance<AudioParts>(QStringLiteral("kivaudio.so"), error);
}
