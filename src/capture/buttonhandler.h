// Places the capture overlay's tool bar and colour picker beside the
// selection: below it when there is room, else above it, else at the top.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>

class CaptureButton;
class QColorPicker;
class QWidget;

class ButtonHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int barHeight = 32;

    // `bar` holds the buttons; `screen` is the primary screen in the
    // overlay's coordinates.
    ButtonHandler(QWidget *bar, QColorPicker *picker, const QRect &screen,
                  QObject *parent = nullptr);

    void setButtons(const QList<CaptureButton *> &buttons);
    const QList<CaptureButton *> &buttons() const { return m_buttons; }

    void updatePosition(const QRect &selection);
    void show();
    void hide();
    bool isVisible() const;
    QColor drawColor() const;
    int thickNess() const;

public slots:
    void onShowColorPicker();
    void onHideColorPicker();

private:
    QWidget *m_bar;
    QColorPicker *m_picker;
    QRect m_screen;
    QList<CaptureButton *> m_buttons;
    QRect m_selection;
    int m_buttonSize = 20;
};
