/*
 * Pages through the server's message archive (the "urn:xmpp:mam:2" query) for one client at a
 * time. A fetch starts after the id stored in the settings under its key, or else from a start
 * time, and sends the query as an IQ set. Each page's answer reaches handleIqID, which stores the
 * page's last id and asks for the next page until the server says it is complete. The archived
 * messages themselves arrive as messages carrying an ArchiveResult, which owns() matches to the
 * current query. prepare must run on a client before its first fetch, so that results and page
 * ends are parsed into these types.
 */
#include "im/messagearchive.h"

#include "local/settingsfile.h"

#include <QDateTime>
#include <QDebug>

#include <gloox/delayeddelivery.h>
#include <gloox/error.h>
#include <gloox/iq.h>

namespace {

const std::string archiveNamespace = "urn:xmpp:mam:2";
const std::string forwardNamespace = "urn:xmpp:forward:0";
const std::string rsmNamespace = "http://jabber.org/protocol/rsm";
constexpr int kPageSize = 100;
// A server that never says "complete" must not keep the client paging for ever.
constexpr int kMostPages = 500;
// Used when the setting is missing or not a number; kMostDays caps what it may say.
constexpr int kDefaultDays = 7;
constexpr int kMostDays = 365;

// <fin/> of a query's page: whether the last page came, and the id it ended at.
class ArchiveFin : public gloox::StanzaExtension
{
public:
    // handleIqID finds the page end on the reply by this type number, so it must differ from every
    // other registered extension's.
    static constexpr int kType = gloox::ExtUser + 432;

    explicit ArchiveFin(const gloox::Tag *tag = nullptr) : gloox::StanzaExtension(kType)
    {
        if (!tag)
            return;
        const std::string complete = tag->findAttribute("complete");
        m_complete = complete == "true" || complete == "1";
        // The id the page ended at sits in the RSM <set>'s <last>; when it is absent m_last stays
        // empty, which stops the paging.
        if (const gloox::Tag *set = tag->findChild("set", "xmlns", rsmNamespace))
            if (const gloox::Tag *last = set->findChild("last"))
                m_last = last->cdata();
    }
    bool complete() const { return m_complete; }
    const std::string &last() const { return m_last; }

    const std::string &filterString() const override
    {
        // Matches a <fin/> directly under an iq, so it is parsed as part of the query's IQ result.
        static const std::string filter = "/iq/fin[@xmlns='" + archiveNamespace + "']";
        return filter;
    }
    gloox::StanzaExtension *newInstance(const gloox::Tag *tag) const override
    {
        return new ArchiveFin(tag);
    }
    gloox::Tag *tag() const override
    {
        auto *fin = new gloox::Tag("fin", "xmlns", archiveNamespace);
        if (m_complete)
            fin->addAttribute("complete", "true");
        return fin;
    }
    gloox::StanzaExtension *clone() const override { return new ArchiveFin(*this); }

private:
    bool m_complete = false;
    std::string m_last;
};

// <query/>: a page of the user's archive after an id, or from a time.
class ArchiveQuery : public gloox::StanzaExtension
{
public:
    static constexpr int kType = gloox::ExtUser + 433;

    ArchiveQuery(std::string queryId, std::string after, std::string start)
        : gloox::StanzaExtension(kType), m_queryId(std::move(queryId)), m_after(std::move(after)),
          m_start(std::move(start))
    {
    }

    const std::string &filterString() const override
    {
        static const std::string none;
        return none; // only sent
    }
    gloox::StanzaExtension *newInstance(const gloox::Tag *) const override { return nullptr; }
    gloox::Tag *tag() const override
    {
        auto *query = new gloox::Tag("query", "xmlns", archiveNamespace);
        query->addAttribute("queryid", m_queryId);
        // A start time adds a submitted data form with the hidden FORM_TYPE and a "start" field;
        // without one the archive is paged only by the "after" id.
        if (!m_start.empty()) {
            auto *form = new gloox::Tag(query, "x", "xmlns", "jabber:x:data");
            form->addAttribute("type", "submit");
            auto *type = new gloox::Tag(form, "field");
            type->addAttribute("var", "FORM_TYPE");
            type->addAttribute("type", "hidden");
            new gloox::Tag(type, "value", archiveNamespace);
            auto *start = new gloox::Tag(form, "field");
            start->addAttribute("var", "start");
            new gloox::Tag(start, "value", m_start);
        }
        auto *set = new gloox::Tag(query, "set", "xmlns", rsmNamespace);
        new gloox::Tag(set, "max", std::to_string(kPageSize));
        // Left out on the first page of a query by time, so the page begins at the start time.
        if (!m_after.empty())
            new gloox::Tag(set, "after", m_after);
        return query;
    }
    gloox::StanzaExtension *clone() const override { return new ArchiveQuery(*this); }

private:
    std::string m_queryId;
    std::string m_after;
    std::string m_start;
};

} // namespace

ArchiveResult::ArchiveResult(const gloox::Tag *tag) : gloox::StanzaExtension(kType)
{
    if (!tag)
        return;
    // Keeps a copy of the whole element so tag() can give it back unchanged.
    m_tag.reset(tag->clone());
    m_queryId = tag->findAttribute("queryid");
    m_id = tag->findAttribute("id");
    const gloox::Tag *forwarded = tag->findChild("forwarded", "xmlns", forwardNamespace);
    if (!forwarded)
        return;
    // The forwarded element holds the archived stanza; its delay stamp, when present, is the time
    // the message was archived.
    m_forward = std::make_unique<gloox::Forward>(forwarded);
    if (const gloox::DelayedDelivery *delay = m_forward->when())
        m_stamp = delay->stamp();
}

ArchiveResult::~ArchiveResult() = default;

const gloox::Message *ArchiveResult::message() const
{
    const gloox::Stanza *stanza = m_forward ? m_forward->embeddedStanza() : nullptr;
    const gloox::Tag *tag = m_forward ? m_forward->embeddedTag() : nullptr;
    // Only a message is a message: a forwarded iq or presence is not.
    return stanza && tag && tag->name() == "message" ? static_cast<const gloox::Message *>(stanza)
                                                     : nullptr;
}

bool ArchiveResult::invitation(Invitation &found) const
{
    const gloox::Tag *tag = m_forward ? m_forward->embeddedTag() : nullptr;
    if (!tag || tag->name() != "message")
        return false;
    const gloox::JID from(tag->findAttribute("from"));
    // A room's own invitation (muc#user <invite>) gives the room as the message's bare sender and
    // the inviter from the invite; a direct invitation (jabber:x:conference) gives the room from
    // its jid and the sender's full JID, with the first field set to true.
    if (const gloox::Tag *user = tag->findChild("x", "xmlns", gloox::XMLNS_MUC_USER)) {
        const gloox::Tag *invite = user->findChild("invite");
        if (!invite || !invite->hasAttribute("from"))
            return false;
        found = Invitation{false, from.bare(), invite->findAttribute("from")};
        return true;
    }
    if (const gloox::Tag *direct = tag->findChild("x", "xmlns", "jabber:x:conference")) {
        if (!direct->hasAttribute("jid"))
            return false;
        found = Invitation{true, direct->findAttribute("jid"), from.full()};
        return true;
    }
    return false;
}

const std::string &ArchiveResult::filterString() const
{
    static const std::string filter = "/message/result[@xmlns='" + archiveNamespace + "']";
    return filter;
}

gloox::Tag *ArchiveResult::tag() const
{
    // The prototype made with no tag gives an empty <result/>.
    return m_tag ? m_tag->clone() : new gloox::Tag("result", "xmlns", archiveNamespace);
}

void MessageArchive::prepare(gloox::Client &client)
{
    // The registered instances serve as prototypes: incoming stanzas matching their filters are
    // parsed through newInstance.
    client.registerStanzaExtension(new ArchiveResult());
    client.registerStanzaExtension(new ArchiveFin());
}

int MessageArchive::firstDays()
{
    bool ok = false;
    const int days = SettingsFile::read(QStringLiteral("IM"), QStringLiteral("archiveDays"))
                         .trimmed()
                         .toInt(&ok);
    // "30" gives 30, "500" gives 365, "-3" gives 0 (no fetch at all), and a missing or non-numeric
    // value gives 7.
    return ok ? std::max(0, std::min(kMostDays, days)) : kDefaultDays;
}

void MessageArchive::fetch(gloox::Client &client, const QString &key, const gloox::JID &archive,
                           qint64 sinceSeconds)
{
    // A query that still has an id on this client is not restarted; a fetch for another client
    // takes its place.
    if (m_client == &client && !m_queryId.empty())
        return; // under way
    m_client = &client;
    m_key = key;
    m_archive = archive.bareJID();
    m_pages = 0;
    const std::string after =
        SettingsFile::read(QStringLiteral("IMArchive"), key).trimmed().toStdString();
    std::string start;
    // True only for a first fetch that goes back by the configured days.
    m_first = after.empty() && sinceSeconds < 0;
    if (after.empty()) {
        QDateTime since = QDateTime::fromSecsSinceEpoch(sinceSeconds, Qt::UTC);
        if (sinceSeconds < 0) {
            const int days = firstDays();
            // Zero days means no archive fetch: the query id is cleared and nothing is sent.
            if (days == 0) {
                m_queryId.clear();
                return;
            }
            since = QDateTime::currentDateTimeUtc().addDays(-days);
        }
        start = since.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
    }
    ask(after, start);
}

void MessageArchive::ask(const std::string &after, const std::string &start)
{
    m_after = after;
    m_start = start;
    // The query id, carried by every result, and the IQ's own id are two separate ids; the reply
    // to the IQ comes back to handleIqID through this handler.
    m_queryId = m_client->getID();
    gloox::IQ query(gloox::IQ::Set, m_archive, m_client->getID());
    query.addExtension(new ArchiveQuery(m_queryId, after, start));
    m_client->send(query, this, 0);
}

void MessageArchive::forget(const gloox::Client *client)
{
    // Only the client being queried is forgotten; with the id cleared, owns() and handleIqID
    // ignore any late answer for it.
    if (m_client != client)
        return;
    m_client = nullptr;
    m_queryId.clear();
}

bool MessageArchive::owns(gloox::Client &client, const gloox::Message &message,
                          const ArchiveResult &result) const
{
    // Only the archive asked answers, and only to the query asked.
    const bool fromArchive = m_archive
                                 ? message.from() == m_archive
                                 : !message.from() || message.from() == client.jid().bareJID();
    return &client == m_client && fromArchive && !m_queryId.empty() &&
           result.queryId() == m_queryId;
}

void MessageArchive::handleIqID(const gloox::IQ &iq, int)
{
    // An answer arriving after forget or after the query ended is dropped.
    if (!m_client || m_queryId.empty())
        return;
    if (iq.subtype() != gloox::IQ::Result) {
        const gloox::Error *error = iq.error();
        const bool unknownId = error && error->error() == gloox::StanzaErrorItemNotFound;
        // When the server no longer knows the stored id, the stored id is erased and the fetch
        // starts again by time; m_client is nulled first so the under-way check in fetch does not
        // stop it.
        if (unknownId && !m_after.empty()) {
            // The archive no longer has the id last fetched: the last days instead.
            qWarning().noquote() << "MessageArchive: the last id fetched is gone from the archive";
            SettingsFile::write(QStringLiteral("IMArchive"), m_key, QString());
            gloox::Client *client = m_client;
            m_client = nullptr;
            fetch(*client, m_key, m_archive);
            return;
        }
        qWarning().noquote() << "MessageArchive: the server's archive refused the query"
                             << (error ? error->error() : -1);
        // Any other refusal ends the query and keeps the stored id for a later fetch.
        m_queryId.clear();
        return;
    }
    const auto *fin = iq.findExtension<ArchiveFin>(ArchiveFin::kType);
    const std::string last = fin ? fin->last() : std::string();
    // Kept once the page is in: a later fetch starts after it.
    if (!last.empty())
        SettingsFile::write(QStringLiteral("IMArchive"), m_key, QString::fromStdString(last));
    ++m_pages;
    // The next page goes after this page's last id, with no start time; the 500th page ends the
    // paging even when the server never says it is complete.
    if (fin && !fin->complete() && !last.empty() && m_pages < kMostPages) {
        ask(last, std::string());
        return;
    }
    qDebug().noquote() << "MessageArchive: fetched" << m_pages << "pages"
                       << QString::fromStdString(m_archive.bare());
    // Clearing the id marks the query finished, so a new fetch on the same client may begin.
    m_queryId.clear();
}
