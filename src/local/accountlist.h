// The machine-wide list of accounts signed in on this computer, kept in a
// shared memory segment that every running client sees: entries "----" +
// account name, one zero-terminated UTF-8 text of at most 999 bytes.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSharedMemory;

class AccountList : public QObject
{
    Q_OBJECT
public:
    explicit AccountList(QObject *parent = nullptr);

    void add(const QString &account);    // once more, also when listed already
    void remove(const QString &account); // every entry of exactly this account
    QString read();                      // the whole list; empty without a segment
    bool contains(const QString &account);

private:
    bool attach();
    // Rewrites the list under its lock; refuses what would not fit.
    bool change(const std::function<QString(const QString &)> &edit, const char *doneText);

    QSharedMemory *m_segment;
};
