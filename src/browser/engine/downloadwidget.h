// One row of the browser's download list: the file's name and source, a
// progress bar with sizes and speed, stop or remove, open the folder, and
// double click to open the file.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QWebEngineDownloadItem;

// `text` cut to n characters around "...", keeping the extension.
QString scalText(QString text, int n);

class DownloadWidget : public QFrame
{
    Q_OBJECT
public:
    explicit DownloadWidget(QWebEngineDownloadItem *download, QWidget *parent = nullptr);

    QWebEngineDownloadItem *download() const { return m_download; }

    // A byte count with its unit, in the locale's notation.
    static QString withUnit(double bytes);
    // Bytes per second since the row was made; 0 until time has passed.
    static double speed(qint64 received, qint64 elapsedMs);

public slots:
    void updateWidget();

signals:
    void removeClicked(DownloadWidget *self);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void openFolderClicked();
    QString filePath() const;

    QWebEngineDownloadItem *m_download;
    QElapsedTimer m_timeAdded;
    QLabel *m_dstName;
    QPushButton *m_openFolderButton;
    QPushButton *m_cancelButton;
    QLabel *m_srcUrl;
    QProgressBar *m_progressBar;
};
