// The magnifier beside the pointer while a selection is dragged: the pixels
// around the pointer, the selection's size and the colour under the pointer.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

class AmplifierWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sourceSize = 24; // device pixels around the pointer
    static const QSize fixedSize;

    explicit AmplifierWidget(QWidget *parent = nullptr);

    void setAmplifierWidgetPixmap(const QPixmap &pixmap, const QRect &selection, qreal ratio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_source;
    QRect m_selection;
    qreal m_ratio = 1;
};
