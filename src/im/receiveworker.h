// The receive worker: a thread of its own ("xmpp-receive") that reads the
// session's current client and runs every task that uses a client, since the
// library takes no second thread on a client (its TLS layer takes no second
// writer, its handler tables no second user). Sends, joins and frees come
// here as tasks. The thread runs from a sign-in until, after the sign-out,
// the last stream is over and nothing is queued.
#pragma once

#include "im/namedthread.h"

#include <QtGlobal>

#include <gloox/client.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ReceiveWorker
{
public:
    using Retire = std::function<void(const std::shared_ptr<gloox::Client> &)>;

    // `retire` runs on the worker for every client given up, while it is alive.
    explicit ReceiveWorker(Retire retire);
    ~ReceiveWorker();

    // Reads `client` from now on and gives up the one before; `first` runs on
    // the worker before anything is read from the new client. The current
    // client again: `first` connects it anew, and it is read again.
    void service(std::shared_ptr<gloox::Client> client, std::function<void()> first);
    // The session is over: the thread ends once the stream is over and
    // nothing is queued.
    void endWhenIdle();
    bool waitForEnd(int milliseconds);

    // Runs `task` at once on the worker, or when no worker runs (nothing else
    // uses a client then); queues it otherwise.
    void run(std::function<void()> task);
    // Queues `task` for the worker's next round, even when called on the
    // worker: a gloox object may ask from its own callback to be freed. Runs
    // it at once when no worker runs.
    void post(std::function<void()> task);
    // Queues `task` to run on the worker once `milliseconds` have passed: a
    // time limit on what a client waits for. A task still waiting when the
    // thread ends is dropped with the stream it was meant for.
    void postAfter(int milliseconds, std::function<void()> task);
    bool onWorker() const;

    // The current client: it stays allocated while the handle is held.
    std::shared_ptr<gloox::Client> current() const;
    gloox::Client *currentPointer() const { return m_clientPointer.load(); }
    // The handle of `client` when it is the current one, else null.
    std::shared_ptr<gloox::Client> handleOf(const gloox::Client *client) const;
    // The client being read; meant for gloox callbacks.
    gloox::Client *servicedClient() const { return m_servicedClient.load(); }

private:
    void loop();
    void wake();
    // false: nothing to read yet; waits at most until `dueMs` (-1: no limit).
    bool waitForData(gloox::Client *client, qint64 dueMs);
    void takeDueTasks(std::vector<std::function<void()>> &tasks); // under m_mutex
    qint64 nextDueMs() const;                                     // under m_mutex

    const Retire m_retire;

    mutable std::mutex m_mutex; // guards the members up to m_running
    std::condition_variable m_work;
    std::shared_ptr<gloox::Client> m_client;
    std::vector<std::function<void()>> m_tasks;
    std::multimap<qint64, std::function<void()>> m_timed; // by steady-clock ms
    std::vector<std::shared_ptr<gloox::Client>> m_retired;
    bool m_wanted = false;  // from service() until endWhenIdle()
    bool m_running = false; // the loop runs, or is about to

    std::atomic<gloox::Client *> m_clientPointer{nullptr};
    std::atomic<gloox::Client *> m_servicedClient{nullptr};
    int m_wakeFd = -1; // an eventfd that ends the wait for data early
    NamedThread m_thread;
};
