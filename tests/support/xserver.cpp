#include "xserver.h"

#include <QDebug>

XServer::~XServer()
{
    stop();
}

bool XServer::start(const QStringList &extraArguments)
{
    // -displayfd: the server picks a free display and writes its number there.
    m_process.setProgram(QStringLiteral("Xvfb"));
    m_process.setArguments(QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                       QStringLiteral("-screen"), QStringLiteral("0"),
                                       QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp")} +
                           extraArguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    while (m_process.waitForReadyRead(15000)) {
        if (m_process.canReadLine()) {
            const QByteArray number = m_process.readLine().trimmed();
            bool ok = false;
            number.toInt(&ok);
            if (!ok)
                break;
            m_display = QLatin1Char(':') + QString::fromLatin1(number);
            return true;
        }
    }
    qWarning() << "Xvfb did not start:" << m_process.readAllStandardError();
    stop();
    return false;
}

bool XServer::startAsOwnDisplay()
{
    if (!start())
        return false;
    qputenv("DISPLAY", m_display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

void XServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_display.clear();
}
