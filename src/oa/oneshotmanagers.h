// Access managers made for a single request each: one is released once its
// reply has been handled, and whatever is still in flight goes with the owner.
#pragma once

#include <QList>

class QNetworkAccessManager;

class OneShotManagers
{
public:
    OneShotManagers() = default;
    ~OneShotManagers();
    OneShotManagers(const OneShotManagers &) = delete;
    OneShotManagers &operator=(const OneShotManagers &) = delete;

    QNetworkAccessManager *create(); // no parent; owned here
    void release(QNetworkAccessManager *manager);
    int count() const;

private:
    QList<QNetworkAccessManager *> m_managers;
};
