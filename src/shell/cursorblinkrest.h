// The text cursor stops blinking after a while without input, as desktops
// do (GTK's cursor blink time-out): a blinking cursor redraws the window
// twice a second, hours on end, in a client that mostly waits. The next key
// press or click makes it blink again.
#pragma once

#include <QObject>
#include <QTimer>

class CursorBlinkRest : public QObject
{
    Q_OBJECT
public:
    explicit CursorBlinkRest(QObject *parent = nullptr, int restAfterMs = 10000);
    ~CursorBlinkRest() override;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();
    void wake();

    QTimer m_idle;
    int m_flashTime; // the platform's, restored on input
    bool m_resting = false;
};
