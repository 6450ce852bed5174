// The browser's download list: asks where to save each download it is handed
// and lists it as a row, newest on top.
#pragma once

#include <QWidget>

class DownloadWidget;
class QLabel;
class QVBoxLayout;
class QWebEngineDownloadItem;

class DownloadManagerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadManagerWidget(QWidget *parent = nullptr);

    void downloadRequested(QWebEngineDownloadItem *download);
    void add(DownloadWidget *row);
    void remove(DownloadWidget *row);
    int itemCount() const { return m_numDownloads; }

public slots:
    void ShowDownloadWindow();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int m_numDownloads = 0;
    QVBoxLayout *m_itemsLayout;
    QLabel *m_zeroItemsLabel;
};
