/*
 * Runs every client task and reads the current client on one thread. Each round takes, under
 * m_mutex, the queued tasks, the timed tasks that are due, the clients given up and the current
 * client. Outside the lock it hands the given-up clients to m_retire, switches to a new client,
 * runs the tasks, then polls the client's socket together with an eventfd. service, post,
 * postAfter and endWhenIdle write to that eventfd, so the poll returns as soon as new work
 * arrives. The thread ends only when nothing is queued, no client is alive to read, and m_wanted
 * is false; service starts it again.
 */
#include "im/receiveworker.h"

#include "im/steadyclock.h"

#include <QDebug>

#include <gloox/connectiontcpbase.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// Without its wake-up descriptor the worker sees new tasks and clients only
// between slices of its wait; with it, the wait ends for them at once and the
// worker sleeps until something happens.
constexpr int kReceiveSliceMilliseconds = 200;
} // namespace

// If eventfd fails, m_wakeFd stays -1, and waitForData then polls in 200 ms slices. m_wakeFd is
// declared before m_thread, so the descriptor exists before the loop can use it.
ReceiveWorker::ReceiveWorker(Retire retire)
    : m_retire(std::move(retire)), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_thread(QStringLiteral("xmpp-receive"), [this] { loop(); })
{
}

ReceiveWorker::~ReceiveWorker()
{
    // The disconnect is posted rather than called here, so only the worker touches the client
    // while the loop runs. When no worker runs, post calls it at once.
    if (std::shared_ptr<gloox::Client> client = current()) {
        post([client] {
            if (client->state() != gloox::StateDisconnected)
                client->disconnect();
        });
    }
    endWhenIdle();
    m_thread.wait();
    // The descriptor is closed only after the thread has ended, so no wake() or poll can use a
    // closed descriptor.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void ReceiveWorker::service(std::shared_ptr<gloox::Client> client, std::function<void()> first)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A different client is queued for retirement, so m_retire runs on the worker. Passing the
    // same client again only queues `first`.
    if (m_client && m_client != client)
        m_retired.push_back(m_client);
    m_client = std::move(client);
    m_clientPointer.store(m_client.get());
    if (first)
        m_tasks.push_back(std::move(first));
    m_wanted = true;
    // m_running is set under the lock before the start. A concurrent post then queues its task and
    // does not run it on the caller's thread.
    if (!m_running) {
        m_running = true;
        m_thread.startAgain();
    }
    m_work.notify_all();
    wake();
}

void ReceiveWorker::endWhenIdle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = false;
    m_work.notify_all();
    wake();
}

bool ReceiveWorker::waitForEnd(int milliseconds)
{
    return m_thread.wait(static_cast<unsigned long>(milliseconds));
}

void ReceiveWorker::run(std::function<void()> task)
{
    if (onWorker())
        task();
    else
        post(std::move(task));
}

void ReceiveWorker::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) {
            m_tasks.push_back(std::move(task));
            m_work.notify_all();
            wake();
            return;
        }
    }
    // The task runs outside the lock: a task that calls post or service again would otherwise
    // deadlock on the non-recursive mutex.
    task();
}

void ReceiveWorker::postAfter(int milliseconds, std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timed.emplace(steadyMs() + milliseconds, std::move(task));
    m_work.notify_all();
    wake(); // the wait for data is cut to the new limit
}

void ReceiveWorker::takeDueTasks(std::vector<std::function<void()>> &tasks)
{
    const qint64 now = steadyMs();
    // m_timed is ordered by due time, so due tasks come from its front. For example, with now 1000
    // and keys 900, 1000 and 1100, the first two are taken.
    while (!m_timed.empty() && m_timed.begin()->first <= now) {
        tasks.push_back(std::move(m_timed.begin()->second));
        m_timed.erase(m_timed.begin());
    }
}

qint64 ReceiveWorker::nextDueMs() const
{
    return m_timed.empty() ? -1 : m_timed.begin()->first;
}

bool ReceiveWorker::onWorker() const
{
    return QThread::currentThread() == &m_thread;
}

std::shared_ptr<gloox::Client> ReceiveWorker::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client;
}

std::shared_ptr<gloox::Client> ReceiveWorker::handleOf(const gloox::Client *client) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The raw pointer is compared with the current client, so a callback from a given-up client
    // gets null instead of a handle.
    return client && m_client.get() == client ? m_client : nullptr;
}

void ReceiveWorker::wake()
{
    const uint64_t one = 1;
    // Each write adds to the eventfd counter, so several wakes before one read end a single poll.
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0)
        qWarning() << "ReceiveWorker: the worker could not be woken";
}

bool ReceiveWorker::waitForData(gloox::Client *client, qint64 dueMs)
{
    auto *tcp = dynamic_cast<gloox::ConnectionTCPBase *>(client->connectionImpl());
    if (!tcp || tcp->socket() < 0)
        return true; // let the receive call report the broken connection
    pollfd fds[2] = {{tcp->socket(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int limit = m_wakeFd >= 0 ? -1 : kReceiveSliceMilliseconds;
    if (dueMs >= 0) {
        const qint64 left = std::max<qint64>(0, dueMs - steadyMs());
        // With an eventfd and a task due in 300 ms, the limit is 300. Without one, a task due in
        // 50 ms gives min(200, 50) = 50. An overdue task gives 0.
        limit = limit < 0 ? int(std::min<qint64>(left, INT_MAX)) : std::min<int>(limit, int(left));
    }
    const int ready = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, limit);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        uint64_t count;
        // The read resets the counter; otherwise every later poll would return at once.
        if (::read(m_wakeFd, &count, sizeof count) < 0)
            count = 0;
    }
    // Any event on the socket counts, including POLLHUP or POLLERR, so recv sees and reports the
    // broken stream.
    return ready > 0 && fds[0].revents != 0;
}

void ReceiveWorker::loop()
{
    std::shared_ptr<gloox::Client> serviced;
    bool servicedAlive = false;
    for (;;) {
        std::vector<std::function<void()>> tasks;
        std::vector<std::shared_ptr<gloox::Client>> retired;
        std::shared_ptr<gloox::Client> current;
        qint64 dueMs = -1;
        std::multimap<qint64, std::function<void()>> dropped; // freed outside the lock
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                tasks.swap(m_tasks);
                takeDueTasks(tasks);
                retired.swap(m_retired);
                current = m_client;
                dueMs = nextDueMs();
                const bool switching = current && current != serviced;
                if (!tasks.empty() || !retired.empty() || switching || servicedAlive)
                    break;
                if (!m_wanted) {
                    // Signed out and the stream is over: the thread ends.
                    m_running = false;
                    m_servicedClient.store(nullptr);
                    // The timed tasks are moved out so they are destroyed after the lock, which is
                    // declared later, has already been released.
                    dropped.swap(m_timed);
                    return;
                }
                if (dueMs < 0)
                    m_work.wait(lock);
                else
                    m_work.wait_for(
                        lock, std::chrono::milliseconds(std::max<qint64>(1, dueMs - steadyMs())));
            }
        }
        for (const std::shared_ptr<gloox::Client> &old : retired) {
            // A given-up client that is still being read stops being read before m_retire gets it.
            if (old == serviced) {
                serviced.reset();
                servicedAlive = false;
            }
            m_retire(old);
        }
        retired.clear();
        if (current && current != serviced) {
            serviced = current;
            servicedAlive = true;
            // The serviced pointer is published before the tasks run, so callbacks fired by
            // `first` can already see it.
            m_servicedClient.store(serviced.get());
        }
        current.reset();
        // Tasks run without the lock, so they can post or queue timed work.
        for (std::function<void()> &task : tasks)
            task();
        tasks.clear();
        // A task connected the client again, to resume its session.
        if (serviced && !servicedAlive && serviced->state() != gloox::StateDisconnected)
            servicedAlive = true;
        // The wait for data also ends when a task or a new client arrives.
        if (servicedAlive && waitForData(serviced.get(), dueMs) &&
            serviced->recv(0) != gloox::ConnNoError)
            servicedAlive = false; // wait for a replacement or the sign-out
    }
}
