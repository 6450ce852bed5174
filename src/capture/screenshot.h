// The screenshot facade the scene calls ("screenshot"): startShot opens the
// capture overlay, and finishPixmap answers with the saved JPEG (also put on
// the clipboard) for the chat partner of that call. It is itself a widget that
// carries a small selection surface of its own over a loaded background.
#pragma once

#include "capture/surfaceselection.h"

#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QPushButton;

class ScreenShot : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenShot(QWidget *parent = nullptr);
    ~ScreenShot() override;

    // The clock that names the files; tests set their own.
    void setClock(const std::function<QDateTime()> &clock) { m_clock = clock; }

public slots:
    void startShot(const QString &Userid);
    void ShotSave(const QPixmap &pic, int closeFlag);

    void loadBackgroundPixmap(const QPixmap &bgPixmap, int x, int y, int width, int height);
    void cancelSelectedRect();
    void savePixmap();
    void onclickSaveAsBtn();
    void onclickCancelBtn();
    void onclickConfirmBtn();

signals:
    // The saved file and the partner of the capture. Both empty when the user
    // abandoned it; the path alone empty when it failed (see shotFailed).
    void finishPixmap(const QString &strshotfilepath, const QString &Userid);
    // Why a capture for `Userid` gave no file; finishPixmap follows.
    void shotFailed(const QString &strReason, const QString &Userid);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openOverlay(const QPixmap &desktop, const QString &userId);
    void finishCapture(const QPixmap &pic, int closeFlag, const QString &userId);
    void fail(const QString &reason, const QString &userId);
    QPixmap selectedPicture() const;
    void quickSave(const QString &baseName);
    void showButtons();
    void hideButtons();
    void cancelOrHide();
    void updateSurfaceCursor(const QPoint &point);
    QPushButton *makeButton(const QString &text, const QString &tip, void (ScreenShot::*slot)());

    std::function<QDateTime()> m_clock = &QDateTime::currentDateTime;
    QString m_pendingUserId;

    QPixmap m_background;
    QImage m_backgroundImage; // for reading the colour under the pointer
    QRect m_backgroundRect;
    SurfaceSelection m_selection;
    QPoint m_pointer;
    QPushButton *m_saveAsButton;
    QPushButton *m_cancelButton;
    QPushButton *m_confirmButton;
};
