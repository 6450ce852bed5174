// The process-wide relay of page messages to the scene, published as
// "transData": every setData reaches the scene as _sig_trigger.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class TransData : public QObject
{
    Q_OBJECT
public:
    static TransData *getInstance();

public slots:
    // Replaces the value of a stored key (a new key is not stored), then
    // emits _sig_trigger in every case.
    void setData(QString Key, QString Key1, QString data);
    void removeData(QString Key);
    bool isExist(QString dataKey);

signals:
    void _sig_trigger(QString Key, QString Key1, QString data);

private:
    TransData() = default;

    QMap<QString, QString> m_store;
};
