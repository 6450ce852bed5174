#include "browser/engine/downloadmanagerwidget.h"

#include "browser/engine/downloadwidget.h"
#include "browser/engine/savesuggestion.h"
#include "local/fileio.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWebEngineDownloadItem>

DownloadManagerWidget::DownloadManagerWidget(QWidget *parent)
    : QWidget(parent), m_itemsLayout(new QVBoxLayout), m_zeroItemsLabel(new QLabel)
{
    setObjectName(QStringLiteral("DownloadManagerWidget"));
    resize(744, 331);
    setWindowTitle(tr("下载中心 [双击文件可直接打开]"));
    setStyleSheet(QStringLiteral("#DownloadManagerWidget {\n    background: palette(button)\n}"));

    auto *scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("m_scrollArea"));
    scrollArea->setStyleSheet(
        QStringLiteral("#m_scrollArea {\n  margin: 2px;\n  border: none;\n}"));
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    auto *items = new QWidget;
    items->setObjectName(QStringLiteral("m_items"));
    items->setStyleSheet(QStringLiteral("#m_items {background: palette(mid)}"));
    m_itemsLayout->setSpacing(2);
    m_itemsLayout->setContentsMargins(3, 3, 3, 3);
    items->setLayout(m_itemsLayout);
    scrollArea->setWidget(items);

    QFont font(QStringLiteral("微软雅黑"), 11);
    font.setWeight(QFont::Normal);
    m_zeroItemsLabel->setFont(font);
    m_zeroItemsLabel->setAutoFillBackground(true);
    m_zeroItemsLabel->setStyleSheet(QStringLiteral("color: rgb(5, 31, 144);"));
    m_zeroItemsLabel->setAlignment(Qt::AlignCenter);
    m_zeroItemsLabel->setText(tr("无下载文件"));
    m_itemsLayout->addWidget(m_zeroItemsLabel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scrollArea);
}

void DownloadManagerWidget::downloadRequested(QWebEngineDownloadItem *download)
{
    qDebug() << "downloadRequested";
    const QString proposed =
        download->downloadDirectory() + QLatin1Char('/') + download->downloadFileName();
    const QString name = proposed.section(QLatin1Char('/'), -1);
    const QString chosen = QFileDialog::getSaveFileName(
        this, tr("保存文件"), SaveSuggestion::inRememberedFolder(name), tr("All Files(*.*)"));
    qDebug() << "fileSaveNewPath:" << chosen << "path:" << proposed;
    if (chosen.isEmpty())
        return; // never accepted: the engine drops the download

    FileIo().writeinifilepath(chosen);
    const QFileInfo target(chosen);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
    add(new DownloadWidget(download));
    ShowDownloadWindow();
}

void DownloadManagerWidget::add(DownloadWidget *row)
{
    connect(row, &DownloadWidget::removeClicked, this, &DownloadManagerWidget::remove);
    m_itemsLayout->insertWidget(0, row, 0, Qt::AlignTop);
    if (m_numDownloads++ == 0)
        m_zeroItemsLabel->hide();
}

void DownloadManagerWidget::remove(DownloadWidget *row)
{
    m_itemsLayout->removeWidget(row);
    row->deleteLater();
    if (--m_numDownloads == 0)
        m_zeroItemsLabel->show();
}

void DownloadManagerWidget::ShowDownloadWindow()
{
    showNormal();
}

void DownloadManagerWidget::closeEvent(QCloseEvent *event)
{
    qDebug() << "quit download window:" << windowTitle();
    event->accept();
}
