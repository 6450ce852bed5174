// The list of accounts signed in on this computer by this user's running
// clients: entries "----" + account name, one zero-terminated UTF-8 text of at
// most 999 bytes, shared by every client of the user through a small file in
// the user's private runtime folder, read and written under a lock with a
// time-out. An entry counts only while the process that listed it runs: each
// listing process holds a lock file per account, so a client that crashed
// leaves no account blocked.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AccountList : public QObject
{
    Q_OBJECT
public:
    explicit AccountList(QObject *parent = nullptr);

    void add(const QString &account);    // once more, also when listed already
    void remove(const QString &account); // every entry of exactly this account
    QString read();                      // the whole list; empty without one
    // Listed, and held by a running client (this one included); a listed
    // account whose client has ended is taken off the list.
    bool contains(const QString &account);

    // The list's file; empty when the user has no private runtime folder.
    static QString listFile();
    // Tests shorten the 3 s lock time-out; the product never calls this.
    static void setLockTimeoutForTests(int milliseconds);

private:
    enum class Open { Existing, Create };
    int openList(Open how); // a descriptor, or -1 (refusals logged)
    bool lock(int fd);
    // Rewrites the list under its lock; refuses what would not fit.
    bool change(const std::function<QString(const QString &)> &edit, const char *doneText,
                Open how);
    bool heldByRunningClient(const QString &account);
};
