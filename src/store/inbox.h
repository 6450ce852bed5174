// One-to-one messages on their way from the receive worker into the history:
// who sent each (a colleague of the directory or a stranger), its receipt,
// its row. Each is taken in as it is handed over; what waits for the
// directory is taken in afterwards, a few milliseconds' worth per turn of the
// event loop. Once the store has committed them the scene hears, once per
// commit, which conversations got messages and which of them need more (a
// picture to fetch, a voice clip, a nudge): a burst of thousands costs it a
// call per commit, not one per message.
#pragma once

#include "local/receivedmessage.h"
#include "store/chatmessage.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <deque>

class ColleagueDirectory;
class ConversationModel;
class MessageStore;

class Inbox : public QObject
{
    Q_OBJECT
    // While true (the directory is on its way) messages wait; they are
    // taken in, in order, once it turns false.
    Q_PROPERTY(bool holding READ holding WRITE setHolding NOTIFY holdingChanged)
    // The conversation whose window the user is reading: its messages do
    // not count as unread.
    Q_PROPERTY(QString readingPeer READ readingPeer WRITE setReadingPeer NOTIFY readingPeerChanged)
    // The user's own organisation, that of colleagues the directory does
    // not know when there is no directory at all.
    Q_PROPERTY(QString ownOrg READ ownOrg WRITE setOwnOrg NOTIFY ownOrgChanged)
public:
    // Writes to `store`; senders are named as `conversations` names them.
    Inbox(MessageStore *store, ConversationModel *conversations, QObject *parent = nullptr);

    void setDirectory(ColleagueDirectory *directory);

    bool holding() const { return m_holding; }
    void setHolding(bool holding);
    QString readingPeer() const { return m_readingPeer; }
    void setReadingPeer(const QString &peerId);
    QString ownOrg() const { return m_ownOrg; }
    void setOwnOrg(const QString &org);

    // A message or receipt as the receive worker read it (singleChat's
    // singleMessage): `gid` the user id the sender's address has the shape
    // of on the account's domain (0 for none), `from` the sender's address.
    // Taken in at once, unless others wait before it.
    Q_INVOKABLE void receive(const ReceivedMessage &message, int gid, const QString &from);
    // Takes in what waits (unless held), until the deadline.
    void takeIn(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Forgets what waits and who reads: the session ended.
    Q_INVOKABLE void clear();

signals:
    void holdingChanged();
    void readingPeerChanged();
    void ownOrgChanged();
    // A colleague's message with this uuid arrived: he expects a receipt.
    void acknowledge(const QString &jid, const QString &uuid);
    // New messages were stored. `conversations`: those they went to, each
    // { peerId, count }, in order of arrival. `followUps`: the messages that
    // need more than their row, each { peerId, uuid, kind }: pictures, voice
    // clips and nudges.
    void arrived(const QVariantList &conversations, const QVariantList &followUps);

private:
    struct Received
    {
        ReceivedMessage message;
        int gid;
        QString from;
    };

    void schedule();
    void takeIn(const QVector<Received> &batch);
    // The sender's conversation: the colleague's user id, a stranger's bare
    // address, or "" for nobody to talk with.
    QString peerOf(int gid, const QString &bareFrom) const;
    void delivered(const QString &peerId, const QString &uuid);
    // The store committed these: those the inbox added have arrived.
    void stored(const ChatMessages &messages);

    // A turn of the event loop takes in this long at most, so a burst
    // leaves room for frames and input.
    static constexpr int kSliceMs = 8;

    MessageStore *const m_store;
    ConversationModel *const m_conversations;
    ColleagueDirectory *m_directory = nullptr;
    std::deque<Received> m_waiting;
    // Added and not announced by the store yet, in the order added.
    QSet<QString> m_expected;
    std::deque<QString> m_expectedOrder;
    QSet<QString> m_quiet; // of those, the ones not announced: history, or sent elsewhere
    bool m_scheduled = false;
    bool m_holding = false;
    QString m_readingPeer;
    QString m_ownOrg;
};
