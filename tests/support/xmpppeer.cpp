/*
 * Drives a gloox client as the other party of a chat or room test. The constructor only configures
 * the client; connectToServer starts a thread whose loop alternates between running queued tasks
 * and a short receive slice, and run() is how the public methods reach the client on that thread.
 * gloox callbacks arrive on that same thread and write received messages, room membership, kicks,
 * refusals and configured rooms into lists guarded by m_mutex, then wake m_changed. The test
 * thread's waitFor rechecks those lists under the mutex until a condition holds or the timeout
 * passes, so a typical call is an action through run followed by a wait.
 */
#include "xmpppeer.h"

#include <gloox/dataform.h>
#include <gloox/parser.h>
#include <gloox/taghandler.h>

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <gloox/delayeddelivery.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace {

// One receive slice of 10 000 microseconds, i.e. 10 ms, bounds how long a queued task waits while
// the client is connected.
constexpr int kReceiveSliceMicroseconds = 10 * 1000;

// Any subtype not listed, Normal included, maps to "normal".
QString typeName(gloox::Message::MessageType type)
{
    switch (type) {
    case gloox::Message::Chat:
        return QStringLiteral("chat");
    case gloox::Message::Groupchat:
        return QStringLiteral("groupchat");
    case gloox::Message::Error:
        return QStringLiteral("error");
    case gloox::Message::Headline:
        return QStringLiteral("headline");
    default:
        return QStringLiteral("normal");
    }
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

XmppPeer::XmppPeer(const QString &node, const QString &password, int port, const QString &domain)
{
    // The resource is fixed, so two peers made with the same node and domain share one full JID,
    // e.g. "bob@localhost/peer".
    gloox::JID jid((node + QLatin1Char('@') + domain + QStringLiteral("/peer")).toStdString());
    m_client = std::make_unique<gloox::Client>(jid, password.toStdString(), port);
    // Connects to the IPv4 loopback address whatever `domain` is, so `domain` only goes into the
    // JID.
    m_client->setServer("127.0.0.1");
    // The test's own party needs no encryption on loopback, and the library's
    // TLS layer keeps megabytes per connection, which a soak would count.
    m_client->setTls(gloox::TLSDisabled);
    m_client->registerConnectionListener(this);
    m_client->registerMessageHandler(this);
    // Registering these extensions lets record find delay and chat state elements on incoming
    // messages.
    m_client->registerStanzaExtension(new gloox::DelayedDelivery());
    m_client->registerStanzaExtension(new gloox::ChatState(gloox::ChatStateInvalid));
    m_client->setPresence(gloox::Presence::Available, 0);
}

XmppPeer::~XmppPeer()
{
    // Joins the loop thread first, so clearing the rooms and destroying the client happen with no
    // other thread touching them.
    disconnectFromServer();
    // Rooms unregister themselves from the client, so they go first.
    m_rooms.clear();
    m_client.reset();
}

void XmppPeer::useTls(const std::function<void(gloox::Client &)> &setUp,
                      std::function<bool(const gloox::CertInfo &)> verify)
{
    // Called directly on the caller's thread, not through run, so it belongs before
    // connectToServer while no loop thread exists.
    setUp(*m_client);
    m_verifyTls = std::move(verify);
}

QString XmppPeer::bareJid() const
{
    return fromStd(m_client->jid().bare());
}

bool XmppPeer::connectToServer(int timeoutMs)
{
    // A second call while the thread runs starts nothing new and only waits for the connected
    // flag.
    if (m_thread.joinable())
        return waitFor([this] { return m_connected.load(); }, timeoutMs);
    m_stop.store(false);
    // The false argument keeps connect from blocking in its own receive loop; the thread below
    // does the receiving.
    if (!m_client->connect(false))
        return false;
    m_thread = std::thread([this] { loop(); });
    // True once onConnect set the flag; a timeout returns false but leaves the thread running
    // until disconnectFromServer stops it.
    return waitFor([this] { return m_connected.load(); }, timeoutMs);
}

void XmppPeer::disconnectFromServer()
{
    if (!m_thread.joinable())
        return;
    // The disconnect is queued before m_stop is set; in the other order the loop could exit with
    // the task still queued and run would wait on its future forever.
    run([](gloox::Client &client) {
        if (client.state() != gloox::StateDisconnected)
            client.disconnect();
    });
    m_stop.store(true);
    m_thread.join();
    // Cleared here too, so isConnected is false after return even when the client needed no
    // disconnect.
    m_connected.store(false);
}

void XmppPeer::loop()
{
    while (!m_stop.load()) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Swapping the queue out under the lock lets the tasks run without holding m_mutex, so
            // tasks may lock it and test threads can queue more meanwhile.
            tasks.swap(m_tasks);
        }
        for (auto &task : tasks)
            task();
        // While disconnected the loop skips recv and sleeps up to 10 ms on m_changed, which run()
        // notifies, so a newly queued task is picked up without waiting out the sleep.
        if (m_client->state() == gloox::StateDisconnected) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        m_client->recv(kReceiveSliceMicroseconds);
    }
}

void XmppPeer::run(const std::function<void(gloox::Client &)> &task)
{
    // Before the thread starts, or when called from a task or callback already on the loop thread,
    // the task runs inline; queuing it there would wait on a future only this same thread could
    // fulfil.
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) {
        task(*m_client);
        return;
    }
    // The promise sits in a shared_ptr because std::function needs a copyable callable and
    // std::promise is move-only.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.emplace_back([this, task, done] {
            task(*m_client);
            done->set_value();
        });
    }
    m_changed.notify_all();
    // Blocks the caller until the loop has run the task, which is what keeps reference captures
    // such as leaveRoom's `own` valid.
    finished.wait();
}

void XmppPeer::sendChat(const QString &to, const QString &body)
{
    // Converted before queuing, so the task captures its own std::string values rather than the
    // caller's QStrings.
    const std::string target = to.toStdString();
    const std::string text = body.toStdString();
    run([target, text](gloox::Client &client) {
        gloox::Message message(gloox::Message::Chat, gloox::JID(target), text);
        client.send(message);
    });
}

namespace {

// Parser callback target keeping a clone of each complete top-level element; with several elements
// only the last survives, since each call resets `caught`.
class TagCatcher : public gloox::TagHandler
{
public:
    void handleTag(gloox::Tag *tag) override { caught.reset(tag->clone()); }
    std::unique_ptr<gloox::Tag> caught;
};

} // namespace

void XmppPeer::sendChatState(const QString &to, gloox::ChatStateType state)
{
    const std::string target = to.toStdString();
    run([target, state](gloox::Client &client) {
        gloox::Message message(gloox::Message::Chat, gloox::JID(target));
        // The message carries no body, only the chat state element.
        message.addExtension(new gloox::ChatState(state));
        client.send(message);
    });
}

void XmppPeer::sendMessageWith(const QString &to, const QString &child, const QString &body)
{
    TagCatcher catcher;
    gloox::Parser parser(&catcher);
    std::string xml = child.toStdString();
    parser.feed(xml);
    // Input that yields no complete element, e.g. malformed or empty XML, sends nothing.
    if (!catcher.caught)
        return;
    // Released from the catcher so the message tag built later on the loop thread can take it as a
    // child.
    gloox::Tag *extension = catcher.caught.release();
    const std::string target = to.toStdString();
    const std::string text = body.toStdString();
    run([target, text, extension](gloox::Client &client) {
        // Built as a raw tag rather than a gloox::Message, so the child goes out exactly as parsed
        // and the stanza has no type attribute.
        auto *message = new gloox::Tag("message");
        message->addAttribute("to", target);
        message->addAttribute("id", client.getID());
        // An empty body, the default, leaves a message whose only child is the parsed element.
        if (!text.empty())
            new gloox::Tag(message, "body", text);
        message->addChild(extension);
        client.send(message);
    });
}

void XmppPeer::sendChatNow(const QString &to, const QString &body)
{
    gloox::Message message(gloox::Message::Chat, gloox::JID(to.toStdString()), body.toStdString());
    message.setID(m_client->getID());
    m_client->send(message);
}

bool XmppPeer::joinRoom(const QString &roomJid, const QString &nick, int timeoutMs)
{
    const std::string room = roomJid.toStdString();
    const std::string full = room + "/" + nick.toStdString();
    {
        // Joining anew (a room that restarted without us) waits for the new
        // reflection too.
        std::lock_guard<std::mutex> lock(m_mutex);
        // A refusal left from an earlier attempt would otherwise end the wait below at once.
        m_refused.remove(roomJid);
        m_joined.removeAll(roomJid);
    }
    run([this, room, full](gloox::Client &client) {
        m_rooms.erase(room); // an earlier one says its goodbye before the new one joins
        // Passing `this` as room handler routes this room's presences, messages and errors to the
        // handlers below.
        auto created = std::make_unique<gloox::MUCRoom>(&client, gloox::JID(full), this);
        created->join();
        m_rooms[room] = std::move(created);
    });
    bool joined = false;
    // The wait's own result is ignored: it ends on either a join or a refusal, and `joined`, set
    // under the lock at the last check, tells which; a timeout leaves it false.
    waitFor(
        [this, roomJid, &joined] {
            std::lock_guard<std::mutex> lock(m_mutex);
            joined = m_joined.contains(roomJid);
            return joined || m_refused.contains(roomJid);
        },
        timeoutMs);
    return joined;
}

bool XmppPeer::makeRoom(const QString &roomJid, const QString &nick, bool hideModerators,
                        int timeoutMs)
{
    const std::string room = roomJid.toStdString();
    const std::string full = room + "/" + nick.toStdString();
    run([this, room, full, hideModerators](gloox::Client &client) {
        // Listed so handleMUCRoomCreation recognises this room by its name@service string and asks
        // for its configuration form.
        m_making.push_back(room);
        // A single field, read later by handleMUCConfigForm, so it holds the value of the most
        // recent makeRoom call.
        m_hideModerators = hideModerators;
        // The second `this` makes the peer the room's config handler, so the form and the submit
        // result reach handleMUCConfigForm and handleMUCConfigResult.
        auto created = std::make_unique<gloox::MUCRoom>(&client, gloox::JID(full), this, this);
        created->join();
        m_rooms[room] = std::move(created);
    });
    return waitFor(
        [this, roomJid] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_configured.contains(roomJid);
        },
        timeoutMs);
}

void XmppPeer::handleMUCConfigForm(gloox::MUCRoom *room, const gloox::DataForm &form)
{
    // Builds a submit form carrying every named field of the offered form, with the offered values
    // unless overridden below.
    auto *submit = new gloox::DataForm(gloox::TypeSubmit);
    for (const gloox::DataFormField *field : form.fields()) {
        // Nameless fields are skipped, since each copy is keyed by its name.
        if (field->name().empty())
            continue;
        gloox::DataFormField *copy = submit->addField(field->type(), field->name());
        if (field->name() == "muc#roomconfig_whois")
            copy->setValue("anyone");
        else if (field->name() == "muc#roomconfig_persistentroom")
            copy->setValue("1");
        else if (field->name() == "muc#roomconfig_presencebroadcast" && m_hideModerators)
            copy->setValues({"participant", "visitor"});
        else if (field->name() == "muc#roomconfig_membersonly" && m_hideModerators)
            copy->setValue("1");
        else
            copy->setValues(field->values()); // all of a list, not only the first
    }
    room->setRoomConfig(submit);
}

void XmppPeer::handleMUCConfigResult(gloox::MUCRoom *room, bool success,
                                     gloox::MUCOperation operation)
{
    // Failed submits and results of other operations are ignored, so a rejected configuration
    // leaves makeRoom waiting until its timeout.
    if (!success || operation != gloox::SendRoomConfig)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_configured.append(QString::fromStdString(room->name() + "@" + room->service()));
    }
    m_changed.notify_all();
}

void XmppPeer::sendToRoom(const QString &roomJid, const QString &body, const QString &id)
{
    const std::string room = roomJid.toStdString();
    const std::string text = body.toStdString();
    const std::string messageId = id.toStdString();
    run([room, text, messageId](gloox::Client &client) {
        gloox::Message message(gloox::Message::Groupchat, gloox::JID(room), text);
        // With an empty `id` the message keeps whatever id its constructor gave it.
        if (!messageId.empty())
            message.setID(messageId);
        client.send(message);
    });
}

void XmppPeer::inRoom(const QString &roomJid, const std::function<void(gloox::MUCRoom &)> &action)
{
    const std::string room = roomJid.toStdString();
    run([this, room, action](gloox::Client &) {
        // m_rooms is touched only on the loop thread, so the lookup takes no lock; an unknown room
        // silently does nothing.
        const auto found = m_rooms.find(room);
        if (found != m_rooms.end())
            action(*found->second);
    });
}

bool XmppPeer::leaveRoom(const QString &roomJid, int timeoutMs)
{
    // The server takes a session's stanzas in order: once a message to the
    // peer itself, sent after the departure, comes back, the room has it.
    const QString marker = QStringLiteral("left ") + roomJid;
    std::string own;
    // The full JID, resource included, makes the marker come back to this very connection.
    run([&own, roomJid, this](gloox::Client &client) {
        const auto found = m_rooms.find(roomJid.toStdString());
        if (found != m_rooms.end())
            found->second->leave();
        own = client.jid().full();
    });
    sendChat(QString::fromStdString(own), marker);
    // Leaving a room the peer never joined still sends and awaits the marker.
    return waitForBody(marker, timeoutMs);
}

void XmppPeer::inviteToRoom(const QString &roomJid, const QString &invitee)
{
    const std::string who = invitee.toStdString();
    // Does nothing when the peer holds no room object for `roomJid`.
    inRoom(roomJid, [who](gloox::MUCRoom &room) { room.invite(gloox::JID(who), "join us"); });
}

bool XmppPeer::wasKickedFrom(const QString &roomJid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kicked.contains(roomJid);
}

bool XmppPeer::waitForKick(const QString &roomJid, int timeoutMs)
{
    // m_kicked is only ever appended to, so an earlier kick from the same room satisfies this at
    // once.
    return waitFor([this, roomJid] { return wasKickedFrom(roomJid); }, timeoutMs);
}

void XmppPeer::kickFromRoom(const QString &roomJid, const QString &nick)
{
    const std::string who = nick.toStdString();
    inRoom(roomJid, [who](gloox::MUCRoom &room) { room.kick(who, "kick"); });
}

QStringList XmppPeer::occupants(const QString &roomJid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_occupants.find(roomJid);
    // Returns a copy; a room never heard from gives an empty list.
    return found == m_occupants.end() ? QStringList() : found->second;
}

QList<XmppPeer::Received> XmppPeer::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can iterate while the loop thread appends.
    return m_messages;
}

void XmppPeer::clearMessages()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

bool XmppPeer::waitForMessage(const std::function<bool(const Received &)> &match, int timeoutMs,
                              Received *found)
{
    return waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Scans from the oldest, so the earliest match is returned, and messages received
            // before the call count too; clearMessages first to wait only for new ones.
            for (const Received &message : m_messages) {
                if (match(message)) {
                    if (found)
                        *found = message;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

bool XmppPeer::waitForBody(const QString &body, int timeoutMs, Received *found)
{
    return waitForMessage([&](const Received &message) { return message.body == body; }, timeoutMs,
                          found);
}

bool XmppPeer::waitForCount(int count, int timeoutMs)
{
    return waitFor(
        [this, count] {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counts everything since the last clearMessages, chat and room messages alike.
            return m_messages.size() >= count;
        },
        timeoutMs);
}

bool XmppPeer::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // A timeout of 0 or less still checks the condition once before returning false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // On the application's thread its timers keep running meanwhile, as
    // they would for a user.
    QCoreApplication *app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (onAppThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::unique_lock<std::mutex> lock(m_mutex);
        // Ends early when a handler notifies m_changed; the condition is rechecked either way, so
        // a spurious wakeup only costs one extra check.
        m_changed.wait_for(lock, std::chrono::milliseconds(onAppThread ? 1 : 10));
    }
    return true;
}

void XmppPeer::record(const gloox::Message &msg, bool fromRoom)
{
    Received received;
    received.type = typeName(msg.subtype());
    received.from = fromStd(msg.from().full());
    received.body = fromStd(msg.body());
    received.id = fromStd(msg.id());
    received.subject = fromStd(msg.subject());
    // Set when the message carries a delay element, which the registered DelayedDelivery extension
    // parses.
    received.delayed = msg.when() != nullptr;
    if (const auto *state = msg.findExtension<gloox::ChatState>(gloox::ExtChatState)) {
        static const char *const names[] = {"active", "composing", "paused", "inactive", "gone"};
        // The state is compared against 1, 2, 4, 8 and 16 in turn and named by index; a value
        // matching none leaves chatState empty.
        for (int i = 0; i < 5; ++i)
            if (state->state() == gloox::ChatStateType(1 << i))
                received.chatState = QString::fromLatin1(names[i]);
    }
    received.fromRoom = fromRoom;
    // Nanoseconds of the steady clock, comparable only with other steady clock readings in this
    // process, e.g. a send time taken by the test.
    received.arrivedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.append(received);
    }
    // Notified after unlocking, waking any waitFor and the idle loop to recheck.
    m_changed.notify_all();
}

void XmppPeer::onConnect()
{
    // Atomic, so connectToServer and isConnected read it from the test thread without the mutex.
    m_connected.store(true);
    m_changed.notify_all();
}

void XmppPeer::onDisconnect(gloox::ConnectionError)
{
    m_connected.store(false);
    m_changed.notify_all();
}

bool XmppPeer::onTLSConnect(const gloox::CertInfo &info)
{
    return !m_verifyTls || m_verifyTls(info);
}

void XmppPeer::handleMessage(const gloox::Message &msg, gloox::MessageSession *)
{
    record(msg, false);
}

void XmppPeer::handleMUCParticipantPresence(gloox::MUCRoom *room,
                                            const gloox::MUCRoomParticipant participant,
                                            const gloox::Presence &presence)
{
    const QString roomJid = fromStd(room->name() + "@" + room->service());
    // Other occupants only update the occupant list; only the peer's own presence changes joined
    // or kicked state.
    if (!(participant.flags & gloox::UserSelf)) {
        const QString nick = participant.nick ? fromStd(participant.nick->resource()) : QString();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            QStringList &present = m_occupants[roomJid];
            // Removing before appending keeps each nick once, e.g. two available presences from
            // "bob" leave a single "bob", and an unavailable one only removes it; a missing nick
            // counts as the empty string.
            present.removeAll(nick);
            if (presence.subtype() != gloox::Presence::Unavailable)
                present.append(nick);
        }
        m_changed.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The kick flag is tested before plain unavailability, because a kicked occupant's
        // presence is also of type unavailable.
        if (participant.flags & gloox::UserKicked) {
            m_kicked.append(roomJid);
            m_joined.removeAll(roomJid);
        } else if (presence.subtype() == gloox::Presence::Unavailable)
            m_joined.removeAll(roomJid);
        else if (!m_joined.contains(roomJid))
            m_joined.append(roomJid);
    }
    m_changed.notify_all();
}

void XmppPeer::handleMUCMessage(gloox::MUCRoom *, const gloox::Message &msg, bool)
{
    record(msg, true);
}

bool XmppPeer::handleMUCRoomCreation(gloox::MUCRoom *room)
{
    // A room of makeRoom is configured first; any other opens as it is.
    const std::string jid = room->name() + "@" + room->service();
    if (std::find(m_making.begin(), m_making.end(), jid) == m_making.end())
        return true;
    // The requested form arrives in handleMUCConfigForm, which submits the configuration.
    room->requestRoomConfig();
    return false;
}

// Subjects, invitation declines, room info and item lists are received but ignored.
void XmppPeer::handleMUCSubject(gloox::MUCRoom *, const std::string &, const std::string &) {}

void XmppPeer::handleMUCInviteDecline(gloox::MUCRoom *, const gloox::JID &, const std::string &) {}

void XmppPeer::handleMUCError(gloox::MUCRoom *room, gloox::StanzaError)
{
    // A refused entry ends the wait for it.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every room error counts, not only a refused entry, and a joinRoom waiting on this room then
    // returns false.
    m_refused.insert(QString::fromStdString(room->name() + "@" + room->service()));
    m_changed.notify_all();
}

void XmppPeer::handleMUCInfo(gloox::MUCRoom *, int, const std::string &, const gloox::DataForm *) {}

void XmppPeer::handleMUCItems(gloox::MUCRoom *, const gloox::Disco::ItemList &) {}
