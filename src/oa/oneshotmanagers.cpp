#include "oa/oneshotmanagers.h"

#include <QNetworkAccessManager>

OneShotManagers::~OneShotManagers()
{
    qDeleteAll(m_managers);
}

QNetworkAccessManager *OneShotManagers::create()
{
    auto *manager = new QNetworkAccessManager;
    m_managers << manager;
    return manager;
}

void OneShotManagers::release(QNetworkAccessManager *manager)
{
    // Later, because the caller is usually still handling one of its replies.
    if (m_managers.removeOne(manager))
        manager->deleteLater();
}

int OneShotManagers::count() const
{
    return m_managers.size();
}
