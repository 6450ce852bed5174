#include "voice/voiceaudiothread.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
// At the quit, a thread stuck in a call to a sound server that does not
// answer is left to the end of the process.
constexpr unsigned long kQuitWaitMs = 2000;
} // namespace

VoiceAudioThread::VoiceAudioThread()
{
    setObjectName(QStringLiteral("voice audio"));
    m_context = new QObject; // kept until the exit, as the thread is
    m_context->moveToThread(this);
}

VoiceAudioThread *VoiceAudioThread::instance()
{
    static VoiceAudioThread *const thread = [] {
        auto *made = new VoiceAudioThread;
        made->start();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] {
                made->quit();
                if (!made->wait(kQuitWaitMs))
                    qWarning() << "the voice audio thread did not end: the sound server does "
                                  "not answer";
            });
        }
        return made;
    }();
    return thread;
}

void VoiceAudioThread::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}
