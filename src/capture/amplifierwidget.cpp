/*
 * Paints a magnifier. The small picture around the pointer is stretched into a frame image, with
 * two text lines below it: the selection's size in device pixels and the colour of the picture's
 * middle pixel. setAmplifierWidgetPixmap stores what to show and asks for a repaint, and
 * paintEvent reads only those stored values. The widget lets mouse events through, so the overlay
 * beneath keeps receiving the drag.
 */
#include "capture/amplifierwidget.h"

#include <QPainter>

const QSize AmplifierWidget::fixedSize(132, 130);

AmplifierWidget::AmplifierWidget(QWidget *parent) : QWidget(parent)
{
    setFixedSize(fixedSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AmplifierWidget::setAmplifierWidgetPixmap(const QPixmap &pixmap, const QRect &selection,
                                               qreal ratio)
{
    m_source = pixmap;
    m_selection = selection;
    m_ratio = ratio;
    update();
}

void AmplifierWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPixmap source = m_source;
    source.setDevicePixelRatio(1); // magnified by its device pixels
    // The 24 device pixels fill 120 by 88. That is five times across and about 3.7 times down.
    painter.drawPixmap(QRect(6, 6, 120, 88), source);
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/resource/ScreenShot/Magnifier.png")));

    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // A selection 400 by 300 at ratio 1.5 reads "600x450".
    painter.drawText(QRect(QPoint(6, 98), QPoint(125, 113)), Qt::AlignCenter,
                     QStringLiteral("%1x%2")
                         .arg(qRound(m_selection.width() * m_ratio))
                         .arg(qRound(m_selection.height() * m_ratio)));
    const QColor centre =
        source.isNull() ? QColor(Qt::black)
                        : source.toImage().pixelColor(source.width() / 2, source.height() / 2);
    painter.drawText(
        QRect(QPoint(6, 112), QPoint(125, 127)), Qt::AlignCenter,
        QStringLiteral("RGB(%1,%2,%3)").arg(centre.red()).arg(centre.green()).arg(centre.blue()));
}
