#include "im/newmessagesound.h"

#include "local/localpaths.h"
#include "local/settingsfile.h"

#include <QUrl>

namespace {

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
    m_started.fetch_add(1);
    // The sound effect belongs to this object's thread; chat callbacks run on the receive worker.
    QMetaObject::invokeMethod(
        this, [this, fileName] { start(fileName); }, Qt::QueuedConnection);
    return true;
}

void NewMessageSound::start(const QString &fileName)
{
    if (!m_effect)
        m_effect = new QSoundEffect(this);
    m_effect->setSource(QUrl::fromLocalFile(LocalPaths::soundFile(fileName)));
    m_effect->setVolume(1.0);
    m_effect->play();
    emit started(fileName);
}
