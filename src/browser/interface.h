// The page bridge: the object a platform window publishes to its page as
// "interface". A page's kiv_sms reaches every listener of the object as
// _sig_CgetDataSignal. Also a QML type, whose objects are the scene's own.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

class Interface : public QObject
{
    Q_OBJECT
public:
    explicit Interface(QObject *parent = nullptr);

    // The bridge of every platform window but child windows.
    static Interface *getInstance();
    // A second bridge, for child windows only; nothing listens to it.
    static Interface *getInstance(QWidget *);

public slots:
    void kiv_sms(const QString &msg1, const QString &msg2, const QString &msg3);

signals:
    void _sig_CgetDataSignal(QString msg1, QString msg2, QString msg3);
};
