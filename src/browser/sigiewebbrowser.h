// The empty placeholder window WebIEPlatform opens for an IE-mode page: a
// dialog with the page's title and no content.
#pragma once

#include <QDialog>
#include <QString>

class sigIEWebbrowser : public QDialog
{
    Q_OBJECT
public:
    sigIEWebbrowser(const QString &url, const QString &title, bool maxshow, const QString &urlHead,
                    QWidget *parent = nullptr);
};
