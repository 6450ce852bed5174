/*
 * Builds the network manager on the first get() call, parents it to the owner, runs the prepare
 * callback once, and returns the same pointer on later calls.
 */
#include "local/lazynetworkmanager.h"

#include <QNetworkAccessManager>

LazyNetworkManager::LazyNetworkManager(QObject *owner, Prepare prepare)
    : m_owner(owner), m_prepare(std::move(prepare))
{
}

QNetworkAccessManager *LazyNetworkManager::get()
{
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(m_owner);
        if (m_prepare)
            m_prepare(m_manager);
    }
    return m_manager;
}
