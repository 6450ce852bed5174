// What the server's archive (message archive management) holds of the
// user's one-to-one messages, fetched after every sign-in and every
// reconnection that could not resume the session: from the last archive id
// fetched (kept per account in the settings, [IMArchive]), or, on a computer
// that never fetched, the last days ([IM] archiveDays, 7 unless set; 0
// fetches nothing then). Pages of 100, one query at a time, on the receive
// worker. The messages reach chat, which takes them like live ones, and the
// store drops what it has already (by uuid).
#pragma once

#include <QString>

#include <gloox/client.h>
#include <gloox/forward.h>
#include <gloox/iqhandler.h>
#include <gloox/message.h>
#include <gloox/stanzaextension.h>
#include <gloox/tag.h>

#include <memory>
#include <string>

// <result> of an archive query: one archived message, with its archive id.
class ArchiveResult : public gloox::StanzaExtension
{
public:
    static constexpr int kType = gloox::ExtUser + 431;

    explicit ArchiveResult(const gloox::Tag *tag = nullptr);
    ~ArchiveResult() override;

    const std::string &queryId() const { return m_queryId; }
    const std::string &id() const { return m_id; }
    // The archived message; null when the result carries none.
    const gloox::Message *message() const;
    const std::string &stamp() const { return m_stamp; } // when it was archived
    // A room invitation the archived message carries: mediated (XEP-0045,
    // sent by the room, naming the inviter) or direct (XEP-0249, sent by the
    // inviter, naming the room). False when it carries none.
    struct Invitation
    {
        bool direct = false;
        std::string room;
        std::string inviter;
    };
    bool invitation(Invitation &found) const;

    const std::string &filterString() const override;
    gloox::StanzaExtension *newInstance(const gloox::Tag *tag) const override
    {
        return new ArchiveResult(tag);
    }
    gloox::Tag *tag() const override;
    gloox::StanzaExtension *clone() const override { return new ArchiveResult(m_tag.get()); }

private:
    std::unique_ptr<gloox::Tag> m_tag;
    std::string m_queryId;
    std::string m_id;
    std::string m_stamp;
    std::unique_ptr<gloox::Forward> m_forward;
};

class MessageArchive : public gloox::IqHandler
{
public:
    // Registers what the archive's answers need; before the client connects.
    static void prepare(gloox::Client &client);

    // Starts fetching on `client`, unless a fetch on it is under way: the
    // user's own archive, or `archive`'s (a room's); `key` names where the
    // last id fetched is kept ([IMArchive]). Without one, it starts at
    // `sinceSeconds` (seconds since 1970), or when that is negative the last
    // days a computer that never fetched takes.
    void fetch(gloox::Client &client, const QString &key, const gloox::JID &archive = gloox::JID(),
               qint64 sinceSeconds = -1);
    // The client is given up: a fetch on it is over (a new client may come
    // at the same address).
    void forget(const gloox::Client *client);
    // The result belongs to this client's current query and comes from the
    // archive asked.
    bool owns(gloox::Client &client, const gloox::Message &message,
              const ArchiveResult &result) const;

    // The days a computer that never fetched asks for.
    static int firstDays();
    // A fetch is under way.
    bool fetching() const { return !m_queryId.empty(); }
    // The fetch under way is such a computer's first: what it brings is history.
    bool firstFetch() const { return m_first; }

    bool handleIq(const gloox::IQ &) override { return false; }
    void handleIqID(const gloox::IQ &iq, int context) override;

private:
    void ask(const std::string &after, const std::string &start);

    gloox::Client *m_client = nullptr; // the client of the query under way
    QString m_key;
    gloox::JID m_archive; // empty: the user's own
    std::string m_queryId;
    std::string m_after; // the page asked for starts after this id
    std::string m_start; // or at this time, when no id is known
    int m_pages = 0;
    bool m_first = false;
};
