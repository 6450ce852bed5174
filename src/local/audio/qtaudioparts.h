// The sound parts over Qt Multimedia, built into the module "kivaudio.so".
#pragma once

#include "local/audio/audioparts.h"

#include <QObject>

class QtAudioParts : public QObject, public AudioParts
{
    Q_OBJECT
    Q_INTERFACES(AudioParts)
public:
    void connectSoundSystem() override;
    Sound *sound(QObject *owner) override;
    Player *player(QObject *owner) override;
    Recorder *recorder(QObject *owner, const PcmFormat &format, int notifyMs) override;
    Output *output(const PcmFormat &format, QString *error) override;
};
