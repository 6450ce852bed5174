// The entry of the module "kivaudio.so" that AudioModule loads.
#include "local/audio/qtaudioparts.h"

class QtAudioPartsModule : public QtAudioParts
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID AudioParts_iid)
};

#include "module.moc"
