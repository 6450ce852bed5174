/*
 * Asks DNS for a domain's "_xmpp-client._tcp" SRV records and turns them into an ordered list of
 * server addresses. clientServers first screens the domain with looksUp. It then builds its own
 * resolver state with short timeouts, or with the single test name server set through
 * setNameserverForTests, which is guarded by a mutex, and sends one query. parse walks the answer
 * section and keeps IN-class SRV records for the queried name that have a plausible host and a
 * nonzero port, up to kMostRecords; it notes a "." target as a refusal. ordered then sorts by
 * priority and weight and drops repeated target/port pairs.
 */
#include "im/srvlookup.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

namespace {

// More records than a cluster has nodes would only cost attempts.
constexpr int kMostRecords = 16;
// Seconds a name server has to answer, and how many times each is asked.
constexpr int kAnswerSeconds = 2;
constexpr int kAttempts = 1;

struct Record
{
    int priority = 0;
    int weight = 0;
    int port = 0;
    QString target;
};

// The test override of the name server. It is read and written only under testServerMutex; an
// empty address means clientServers keeps the name servers that res_ninit loaded.
std::mutex testServerMutex;
QString testServerAddress;
int testServerPort = 0;

bool isHostName(const QString &name)
{
    // Each dot-separated label is 1 to 63 letters, digits or hyphens and neither starts nor ends
    // with a hyphen. The lookahead caps the whole name at 253 characters. A trailing dot or an
    // underscore fails, so "a-.b" and "_x.example" are rejected. The expression is static, so it
    // is compiled only once.
    static const QRegularExpression form(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return form.match(name).hasMatch();
}

// Names that DNS is never asked about.
bool looksUp(const QString &domain)
{
    // Lowercased so the localhost tests ignore case. A name needs a dot, so single labels are
    // refused. Dotted IPv4 literals pass the host-name form, but QHostAddress parses them, so
    // isNull is false and they are refused too.
    const QString name = domain.toLower();
    return isHostName(name) && name.contains(QLatin1Char('.')) &&
           name != QLatin1String("localhost") && !name.endsWith(QLatin1String(".localhost")) &&
           QHostAddress(name).isNull();
}

// The SRV records of an answer to `query`; false when it cannot be read.
bool parse(const unsigned char *answer, int length, const QString &query,
           std::vector<Record> &records, bool &declined)
{
    ns_msg message;
    // A malformed header, or any record that cannot be parsed below, makes the whole answer
    // unusable rather than partly read.
    if (ns_initparse(answer, length, &message) < 0)
        return false;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&message, ns_s_an, i, &rr) < 0)
            return false;
        if (ns_rr_type(rr) != ns_t_srv || ns_rr_class(rr) != ns_c_in)
            continue; // a CNAME on the way, say
        // The owner name must equal the query apart from case.
        if (QString::fromLatin1(ns_rr_name(rr)).compare(query, Qt::CaseInsensitive) != 0) {
            qWarning().noquote() << "SrvLookup: a record for another name is ignored";
            continue;
        }
        const unsigned char *data = ns_rr_rdata(rr);
        // SRV rdata holds priority, weight and port as 16-bit fields at offsets 0, 2 and 4,
        // followed by the target name at offset 6. Even the root target takes one byte, so fewer
        // than 7 bytes cannot be a record.
        if (ns_rr_rdlen(rr) < 7)
            return false;
        char target[NS_MAXDNAME];
        // dn_expand resolves compression pointers against the whole message, from ns_msg_base to
        // ns_msg_end, and writes at most sizeof target bytes.
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) <
            0)
            return false;
        Record record;
        record.priority = ns_get16(data);
        record.weight = ns_get16(data + 2);
        record.port = ns_get16(data + 4);
        record.target = QString::fromLatin1(target);
        // RFC 2782: a lone "." says the service is decidedly not offered.
        if (record.target.isEmpty() || record.target == QLatin1String(".")) {
            // The refusal is only noted here. clientServers honours it only when no usable record
            // came with it.
            declined = true;
            continue;
        }
        if (!isHostName(record.target) || record.port == 0) {
            qWarning().noquote() << "SrvLookup: not a server, left out:" << record.target.left(80)
                                 << record.port;
            continue;
        }
        // The cap is checked before pushing, so exactly 16 records are kept and the 17th usable
        // one ends the loop. The answer still counts as read.
        if (int(records.size()) == kMostRecords) {
            qWarning().noquote() << "SrvLookup: more than" << kMostRecords
                                 << "servers; the rest are left out";
            break;
        }
        records.push_back(record);
    }
    return true;
}

std::vector<ServerAddress> ordered(std::vector<Record> records)
{
    // Priority ascending, and within one priority the heavier weight first; stable_sort keeps
    // answer order for full ties. For example, (10,5), (0,1), (10,60) becomes (0,1), (10,60),
    // (10,5).
    std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    std::vector<ServerAddress> servers;
    for (const Record &record : records) {
        const ServerAddress address{record.target, record.port};
        // Pairs that compare equal as ServerAddress keep only their first, best-placed copy. With
        // at most 16 records the linear search stays small.
        if (std::find(servers.begin(), servers.end(), address) == servers.end())
            servers.push_back(address);
    }
    return servers;
}

} // namespace

std::vector<ServerAddress> SrvLookup::clientServers(const QString &domain)
{
    if (!looksUp(domain))
        return {};
    // parse compares owner names against this same lowercased string.
    const QString query = QStringLiteral("_xmpp-client._tcp.") + domain.toLower();
    // A zeroed state for this call only, set up with res_ninit and released with res_nclose, so
    // the timeouts and the test server do not touch the process-wide resolver state.
    struct __res_state state = {};
    if (res_ninit(&state) != 0) {
        qWarning().noquote() << "SrvLookup: no name servers to ask";
        return {};
    }
    // retrans is the per-try timeout in seconds and retry the number of passes over the name
    // servers, which together bound how long res_nquery waits.
    state.retrans = kAnswerSeconds;
    state.retry = kAttempts;
    {
        std::lock_guard<std::mutex> lock(testServerMutex);
        if (!testServerAddress.isEmpty()) {
            // Replaces the loaded list with one IPv4 server; htons puts the port in network byte
            // order.
            state.nscount = 1;
            state.nsaddr_list[0] = {};
            state.nsaddr_list[0].sin_family = AF_INET;
            state.nsaddr_list[0].sin_port = htons(uint16_t(testServerPort));
            inet_pton(AF_INET, testServerAddress.toLatin1().constData(),
                      &state.nsaddr_list[0].sin_addr);
        }
    }
    // The buffer is the smaller of NS_MAXMSG and 8192 bytes. res_nquery can report a length larger
    // than the buffer when the answer did not fit, so the length is checked again before parsing.
    unsigned char answer[NS_MAXMSG < 8192 ? NS_MAXMSG : 8192];
    const QByteArray name = query.toLatin1();
    const int length =
        res_nquery(&state, name.constData(), ns_c_in, ns_t_srv, answer, int(sizeof answer));
    res_nclose(&state);
    // A negative length covers a missing domain, no SRV data and a timeout alike.
    if (length < 0) {
        qDebug().noquote() << "SrvLookup: no servers published for" << domain;
        return {};
    }
    std::vector<Record> records;
    bool declined = false;
    if (length > int(sizeof answer) || !parse(answer, length, query, records, declined)) {
        qWarning().noquote() << "SrvLookup: the answer for" << domain << "cannot be read";
        return {};
    }
    // A "." target counts as a refusal only when no usable record came with it.
    if (declined && records.empty()) {
        qDebug().noquote() << "SrvLookup:" << domain << "says it offers no messaging service";
        return {};
    }
    std::vector<ServerAddress> servers = ordered(std::move(records));
    qDebug().noquote() << "SrvLookup:" << servers.size() << "servers published for" << domain;
    return servers;
}

// Takes effect from the next clientServers call, which parses the address when it builds its
// query.
void SrvLookup::setNameserverForTests(const QString &address, int port)
{
    std::lock_guard<std::mutex> lock(testServerMutex);
    testServerAddress = address;
    testServerPort = port;
}
