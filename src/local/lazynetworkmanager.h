// A QNetworkAccessManager made with the first request instead of with its
// owner: making one starts Qt's network configuration manager (a thread, its
// plugins, questions to the system's network service), which a start that
// makes no call need not pay.
#pragma once

#include <functional>

class QNetworkAccessManager;
class QObject;

class LazyNetworkManager
{
public:
    using Prepare = std::function<void(QNetworkAccessManager *)>;
    // The manager will be a child of `owner`; `prepare` runs once on it when
    // it is made (its connections, its settings).
    explicit LazyNetworkManager(QObject *owner, Prepare prepare = Prepare());
    LazyNetworkManager(const LazyNetworkManager &) = delete;
    LazyNetworkManager &operator=(const LazyNetworkManager &) = delete;

    QNetworkAccessManager *get();

private:
    QObject *m_owner;
    Prepare m_prepare;
    QNetworkAccessManager *m_manager = nullptr;
};
