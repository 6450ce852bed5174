/*
 * Plays the new-message sound unless the IM/newmsgSound setting says otherwise: play() gathers
 * calls into one queued start on the object's thread, which makes the sound effect on first use,
 * plays the file and emits started().
 */
#include "im/newmessagesound.h"

#include "local/audiomodule.h"
#include "local/localpaths.h"
#include "local/settingsfile.h"

namespace {

// Any value other than the text "false" leaves the sound on.
bool soundSwitchedOn()
{
    return SettingsFile::read(QStringLiteral("IM"), QStringLiteral("newmsgSound")) !=
           QStringLiteral("false");
}

} // namespace

NewMessageSound::NewMessageSound(QObject *parent) : QObject(parent), m_enabled(soundSwitchedOn()) {}

bool NewMessageSound::play(const QString &fileName)
{
    if (!m_enabled)
        return false;
    // While a start is queued and has not run, later calls return true without queueing or
    // counting another one.
    if (m_startQueued.exchange(true))
        return true;
    m_started.fetch_add(1);
    // The sound effect belongs to this object's thread; chat callbacks run on the receive worker.
    QMetaObject::invokeMethod(
        this, [this, fileName] { start(fileName); }, Qt::QueuedConnection);
    return true;
}

void NewMessageSound::start(const QString &fileName)
{
    // Cleared before playing, so a call arriving during this start queues a new one.
    m_startQueued = false;
    if (!m_effect) {
        if (AudioParts *parts = AudioModule::parts())
            m_effect = parts->sound(this);
    }
    if (m_effect)
        m_effect->play(LocalPaths::soundFile(fileName));
    emit started(fileName);
}
