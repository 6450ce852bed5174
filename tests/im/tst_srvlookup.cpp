// The servers a domain publishes in DNS, asked of a name server of the
// test's own that shapes every reply: the records in the order they are to
// be tried, a domain that offers no service or has no records, and hostile
// replies (names no host has, loops of compressed names, replies cut short,
// records for other names, more records than servers, silence, garbage),
// each with a clear outcome within seconds; and the names that never go to DNS at all.

#include "dnstestserver.h"
#include "im/srvlookup.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

using Srv = DnsTestServer::Srv;

// Joins each address as "host port" with ", " between them, so an empty list gives an empty
// string, which is how the cases below expect "no servers".
QString shown(const std::vector<ServerAddress> &list)
{
    QStringList parts;
    for (const ServerAddress &address : list)
        parts << QStringLiteral("%1 %2").arg(address.host).arg(address.port);
    return parts.join(QStringLiteral(", "));
}

// Captures the list and rcode by value, so the returned Answer still holds them when the test
// server calls it for a later query.
DnsTestServer::Answer records(std::vector<Srv> list, int rcode = 0)
{
    return [list, rcode](const QByteArray &query) {
        return DnsTestServer::srvReply(query, list, rcode);
    };
}

} // namespace

class TestSrvLookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void repliesOfTheNameServer();
    void aSilentNameServerCostsSeconds();
    void namesThatNeverGoToDns();

private:
    DnsTestServer m_dns;
};

void TestSrvLookup::initTestCase()
{
    QVERIFY(m_dns.start());
    // The lookup is pointed at the test server on loopback only after start() succeeds, because
    // the port is known only then.
    SrvLookup::setNameserverForTests(QStringLiteral("127.0.0.1"), m_dns.port());
}

void TestSrvLookup::cleanupTestCase()
{
    // Passes an empty host and port 0, undoing the redirection made in initTestCase.
    SrvLookup::setNameserverForTests(QString(), 0);
}

void TestSrvLookup::repliesOfTheNameServer()
{
    // Forty records with priorities 0 to 39, all on port 5222; the expected result is only n0 to
    // n15, so the lookup keeps the sixteen with the lowest priority.
    std::vector<Srv> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({i, 0, 5222, QByteArray("n") + QByteArray::number(i) + ".kiv.test"});
    QStringList first16;
    for (int i = 0; i < 16; ++i)
        first16 << QStringLiteral("n%1.kiv.test 5222").arg(i);
    // Each case pairs a reply with the exact expected text. In the first case, the priority-10
    // records come before the priority-20 one, and weight 50 comes before weight 5. a.kiv.test and
    // A.kiv.test, on the same port, give a single entry. A 64-byte label empties the whole result,
    // including good.kiv.test.
    struct Case
    {
        const char *name;
        DnsTestServer::Answer answer;
        QString expected;
    } cases[] = {
        {"lowest priority first, then the heaviest",
         records({{20, 0, 5222, "c.kiv.test"},
                  {10, 5, 5223, "b.kiv.test"},
                  {10, 50, 5224, "a.kiv.test"},
                  {10, 50, 5224, "A.kiv.test"}}),
         "a.kiv.test 5224, b.kiv.test 5223, c.kiv.test 5222"},
        {"the service is not offered", records({{0, 0, 0, "."}}), ""},
        {"no such domain", records({}, 3), ""},
        {"no records", records({}), ""},
        {"names no host has, and port 0, are left out",
         records({{0, 0, 5222, "evil/../x.kiv.test"},
                  {0, 0, 5222, "-dash.kiv.test"},
                  {0,
                   0,
                   5222,
                   {},
                   QByteArray("\x05"
                              "a b c"
                              "\x00",
                              7)},
                  {0, 0, 0, "zero.kiv.test"},
                  {1, 0, 5222, "good.kiv.test"}}),
         "good.kiv.test 5222"},
        {"a compressed name that points at itself",
         [](const QByteArray &query) {
             QByteArray reply =
                 DnsTestServer::srvReply(query, {{0, 0, 5222, {}, QByteArray("\xc0\x00", 2)}});
             // The top two bits 0xc0 mark a DNS compression pointer, and the low 14 bits hold an
             // offset. For example, at = 70 writes 0xc0 0x46, which points back at these same two
             // bytes.
             const int at = reply.size() - 2; // the pointer names its own offset
             reply[at] = char(0xc0 | ((at >> 8) & 0x3f));
             reply[at + 1] = char(at & 0xff);
             return reply;
         },
         ""},
        {"a label longer than DNS allows",
         records({{0, 0, 5222, {}, QByteArray(1, char(64)) + QByteArray(64, 'a') + '\0'},
                  {1, 0, 5222, "good.kiv.test"}}),
         ""},
        {"a reply cut short",
         [](const QByteArray &query) {
             const QByteArray whole = DnsTestServer::srvReply(query, {{0, 0, 5222, "a.kiv.test"}});
             // Dropping the last five bytes ends the only record partway through its data.
             return whole.left(whole.size() - 5);
         },
         ""},
        {"a record for another name",
         records({{0, 0, 5222, "a.kiv.test", {}, "_xmpp-client._tcp.other.test"}}), ""},
        {"more records than a cluster has nodes", records(many),
         first16.join(QStringLiteral(", "))},
    };
    for (const Case &c : cases) {
        m_dns.setAnswer(c.answer);
        const int before = m_dns.queries();
        // The mixed-case domain must still be asked as "_xmpp-client._tcp.kiv.test", as the check
        // two lines down requires.
        const QString got = shown(SrvLookup::clientServers(QStringLiteral("Kiv.Test")));
        QVERIFY2(got == c.expected, qPrintable(QStringLiteral("%1: %2").arg(c.name, got)));
        // A rising query count proves the case reached the test server and was not refused before
        // DNS.
        QVERIFY2(m_dns.queries() > before, c.name);
        QCOMPARE(m_dns.lastName(), QByteArray("_xmpp-client._tcp.kiv.test"));
    }
}

void TestSrvLookup::aSilentNameServerCostsSeconds()
{
    // One answer sends nothing back. The other reuses the query's two-byte ID followed by thirty
    // 0xff bytes.
    const DnsTestServer::Answer answers[] = {
        [](const QByteArray &) { return QByteArray(); },
        // Not a reply to the query: the resolver waits on for one.
        [](const QByteArray &query) { return query.left(2) + QByteArray(30, '\xff'); },
    };
    for (const DnsTestServer::Answer &answer : answers) {
        m_dns.setAnswer(answer);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(SrvLookup::clientServers(QStringLiteral("kiv.test")).empty());
        // Both kinds of silence must end with an empty list in under 8000 ms.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestSrvLookup::namesThatNeverGoToDns()
{
    // The server would answer with a record, so an empty result below comes from the lookup
    // itself, and the unchanged query count shows that nothing was sent.
    m_dns.setAnswer(records({{0, 0, 5222, "a.kiv.test"}}));
    const int before = m_dns.queries();
    for (const char *domain :
         {"localhost", "im.localhost", "127.0.0.1", "::1", "intranet", "", "a..b", "bad_name.test"})
        QVERIFY2(SrvLookup::clientServers(QString::fromLatin1(domain)).empty(), domain);
    QCOMPARE(m_dns.queries(), before);
}

QTEST_GUILESS_MAIN(TestSrvLookup)
#include "tst_srvlookup.moc"
