/*
 * Builds and keeps current one row of the download list for a single engine download item. The
 * constructor lays out the name, open-folder and stop/remove buttons, source address and progress
 * bar, and starts a timer at the row's creation. It then wires the item's progress and state
 * signals to updateWidget, which redraws the bar text and the button roles from the item's current
 * byte counts and state. withUnit and speed turn those counts into the texts shown. The row leaves
 * its own removal to whoever handles removeClicked.
 */
#include "browser/engine/downloadwidget.h"

#include "browser/engine/browserpictures.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QWebEngineDownloadItem>

#include <cmath>

// Names shorter than n characters come back unchanged; longer ones are cut so that, for a
// three-letter extension, the result is exactly n long. With n = 35, a 40-character name ending in
// ".pdf" keeps the first 25 characters of its base, then "...", the base's last 3 characters, a
// dot and "pdf", which is 25+3+3+1+3 = 35. A name without a dot keeps its first n-9 and last 6
// characters around "...".
QString scalText(QString text, int n)
{
    if (text.size() < n)
        return text;
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return text.left(n - 9) + QStringLiteral("...") + text.right(6);
    const QString base = text.left(dot);
    const QString extension = text.mid(dot + 1);
    return base.left(n - 10) + QStringLiteral("...") + base.right(3) + QLatin1Char('.') + extension;
}

DownloadWidget::DownloadWidget(QWebEngineDownloadItem *download, QWidget *parent)
    : QFrame(parent), m_download(download), m_dstName(new QLabel),
      m_openFolderButton(new QPushButton), m_cancelButton(new QPushButton), m_srcUrl(new QLabel),
      m_progressBar(new QProgressBar)
{
    // Started before anything else so that every speed figure is an average over the time since
    // this row was made, not since the download itself began.
    m_timeAdded.start();

    setObjectName(QStringLiteral("DownloadWidget"));
    resize(516, 92);
    setMaximumWidth(516);
    setStyleSheet(QStringLiteral("#DownloadWidget {\n  background: palette(button);\n  border: 1px "
                                 "solid palette(dark);\n  margin: 0px;\n}"));
    auto *layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_dstName->setStyleSheet(QStringLiteral("font-weight: bold\n"));
    m_openFolderButton->setMaximumWidth(100);
    m_openFolderButton->setStyleSheet(QStringLiteral(
        "QPushButton {\n  margin: 1px;\n  padding: 3px;\n  color: rgb(0, 85, 255);\n}\n"
        "QPushButton:pressed {\n  margin: 1px;\n  border: 1px solid palette(shadow);\n  "
        "background: palette(midlight);\n}"));
    m_cancelButton->setFlat(true);
    m_cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton {\n  margin: 1px;\n  border: none;\n}\nQPushButton:pressed {\n  margin: "
        "none;\n  border: 1px solid palette(shadow);\n  background: palette(midlight);\n}"));
    m_srcUrl->setMaximumWidth(350);
    m_progressBar->setStyleSheet(QStringLiteral("font-size: 12px"));
    layout->addWidget(m_dstName, 0, 0);
    layout->addWidget(m_openFolderButton, 0, 1);
    layout->addWidget(m_cancelButton, 0, 2);
    layout->addWidget(m_srcUrl, 1, 0, 1, 3);
    layout->addWidget(m_progressBar, 2, 0, 1, 3);

    // The label shows only the file name part of the target path, cut to about 35 characters by
    // scalText.
    m_dstName->setText(scalText(QFileInfo(filePath()).fileName(), 35));
    m_srcUrl->setText(m_download->url().toDisplayString());

    // One button with two roles: while the download runs it cancels it, and in any other state it
    // asks the owner to remove this row through removeClicked.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_download->state() == QWebEngineDownloadItem::DownloadInProgress)
            m_download->cancel();
        else
            emit removeClicked(this);
    });
    connect(m_openFolderButton, &QPushButton::clicked, this, &DownloadWidget::openFolderClicked);
    connect(m_download, &QWebEngineDownloadItem::downloadProgress, this,
            &DownloadWidget::updateWidget);
    connect(m_download, &QWebEngineDownloadItem::stateChanged, this, &DownloadWidget::updateWidget);
    // Fills the bar and buttons once at creation, since the item may already have progressed
    // before any signal arrives.
    updateWidget();
}

QString DownloadWidget::filePath() const
{
    // The target path is always built from the item's directory and file name joined by a forward
    // slash.
    return m_download->downloadDirectory() + QLatin1Char('/') + m_download->downloadFileName();
}

QString DownloadWidget::withUnit(double bytes)
{
    // Each step divides by 1024 and shows two decimals, for example 1536 bytes gives 1.50 KB and
    // 1,048,576 bytes gives 1.00 MB; byte counts below 1024 carry no fixed decimals.
    if (bytes < 1024)
        return tr("%L1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return tr("%L1 KB").arg(bytes / 1024, 0, 'f', 2);
    if (bytes < 1024 * 1024 * 1024)
        return tr("%L1 MB").arg(bytes / (1024 * 1024), 0, 'f', 2);
    return tr("%L1 GB").arg(bytes / (1024 * 1024 * 1024), 0, 'f', 2);
}

// For example 2,048,000 bytes received 4000 ms after the row was made gives 512,000 bytes per
// second, which withUnit shows as 500.00 KB.
double DownloadWidget::speed(qint64 received, qint64 elapsedMs)
{
    // A row updated in the millisecond it was made has no speed yet.
    return elapsedMs > 0 ? double(received) / double(elapsedMs) * 1000.0 : 0.0;
}

void DownloadWidget::updateWidget()
{
    const qint64 total = m_download->totalBytes();
    const qint64 received = m_download->receivedBytes();
    const QString receivedText = withUnit(received);
    const QString speedText = withUnit(speed(received, m_timeAdded.elapsed()));

    switch (m_download->state()) {
    case QWebEngineDownloadItem::DownloadRequested:
    case QWebEngineDownloadItem::DownloadInProgress:
        // The engine reports an unknown size as 0, not as a negative number.
        if (total > 0) {
            // The percentage is rounded from the byte counts, for example 750 of 1000 bytes gives
            // 75.
            m_progressBar->setValue(qRound(100.0 * received / total));
            m_progressBar->setFormat(tr("%p% - %1/%2 已下载/总大小 - %3/s")
                                         .arg(receivedText, withUnit(total), speedText));
        } else {
            m_progressBar->setValue(0);
            m_progressBar->setFormat(tr("未知大小 %1 已下载 -  %2/s").arg(receivedText, speedText));
        }
        m_progressBar->setDisabled(false);
        break;
    case QWebEngineDownloadItem::DownloadCompleted:
        m_progressBar->setValue(100);
        m_progressBar->setDisabled(true);
        m_progressBar->setFormat(tr("已完成 %1 已下载 -  %2/s").arg(receivedText, speedText));
        break;
    case QWebEngineDownloadItem::DownloadCancelled:
        m_progressBar->setValue(0);
        m_progressBar->setDisabled(true);
        m_progressBar->setFormat(tr("已取消 %1 已下载 -  %2/s").arg(receivedText, speedText));
        break;
    case QWebEngineDownloadItem::DownloadInterrupted:
        m_progressBar->setValue(0);
        m_progressBar->setDisabled(true);
        // An interrupted download shows the engine's reason instead of byte counts and speed.
        m_progressBar->setFormat(tr("中断原因: %1").arg(m_download->interruptReasonString()));
        break;
    }

    // Only the in-progress state gives the stop role and hides the open-folder text; a requested,
    // finished, cancelled or interrupted download shows the remove icon and the folder button.
    if (m_download->state() == QWebEngineDownloadItem::DownloadInProgress) {
        m_cancelButton->setIcon(BrowserPictures::icon("process-stop.png"));
        m_cancelButton->setToolTip(tr("停止下载"));
        m_openFolderButton->setText(QString());
    } else {
        m_cancelButton->setIcon(BrowserPictures::icon("edit-clear.png"));
        m_cancelButton->setToolTip(tr("删除下载记录"));
        m_openFolderButton->setText(tr("打开文件夹"));
    }
}

void DownloadWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    qDebug() << "mouseDoubleClickEvent:" << filePath();
    // Opens the downloaded file itself with the desktop's default handler, whereas the folder
    // button opens the directory that contains it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(filePath()));
}

void DownloadWidget::openFolderClicked()
{
    qDebug() << "openFolderClicked:" << filePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath()).absolutePath()));
}
