// What the messaging server sends is watched stanza by stanza ahead of the
// parser: a stanza, or text between stanzas, beyond the limit ends the
// stream, whatever markup it hides in; anything within it passes, however
// long the stream, and however the pieces fall.
#include "im/stanzasizeguard.h"

#include <QtTest>

namespace {

const std::string kHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                            "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

std::string stanza(std::size_t bodyBytes)
{
    return "<message type='chat'><body>" + std::string(bodyBytes, 'a') + "</body></message>";
}

} // namespace

class TestStanzaSizeGuard : public QObject
{
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void theVerdictStays();
};

void TestStanzaSizeGuard::streams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("passes");

    const std::size_t limit = 1000;
    const auto row = [](const char *name, const std::string &stream, bool passes) {
        QTest::newRow(name) << QByteArray::fromStdString(stream) << passes;
    };
    std::string many = kHeader;
    for (int i = 0; i < 100; ++i)
        many += stanza(limit - 100);
    row("many stanzas each within the limit", many, true);
    row("one stanza beyond it", kHeader + stanza(limit), false);
    row("a stanza beyond it after small ones", kHeader + stanza(10) + stanza(10) + stanza(limit),
        false);
    row("self-closed stanzas",
        kHeader + std::string(50, ' ') + "<r xmlns='urn:xmpp:sm:3'/>" + std::string(900, ' ') +
            "<r xmlns='urn:xmpp:sm:3'/>" + std::string(900, ' '),
        true);
    row("whitespace between stanzas beyond it", kHeader + std::string(limit + 1, ' '), false);
    // Markup that must not be taken for the stanza's end.
    row("'>' and '/>' inside attribute values",
        kHeader + "<message a='/>' b=\"></message>\"><body>" + std::string(limit, 'x') +
            "</body></message>",
        false);
    row("an end tag inside a comment",
        kHeader + "<message><!-- </message> --><body>" + std::string(limit, 'x') +
            "</body></message>",
        false);
    row("an end tag inside CDATA",
        kHeader + "<message><body><![CDATA[</body></message>]]>" + std::string(limit, 'x') +
            "</body></message>",
        false);
    row("a nested element of the same name",
        kHeader + "<message><message/><message></message>" + std::string(limit, 'x') + "</message>",
        false);
    // The stream's root opens again after STARTTLS and authentication.
    row("the stream restarted",
        kHeader + stanza(800) + kHeader + stanza(800) + kHeader + stanza(800), true);
    row("a stream header beyond the limit", "<stream:stream " + std::string(limit, 'a') + "='1'>",
        false);
}

void TestStanzaSizeGuard::streams()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, passes);
    const std::string data = stream.toStdString();
    // Whole, and in pieces of every size a read might give.
    for (const std::size_t piece :
         {data.size(), std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        StanzaSizeGuard guard(1000);
        bool ok = true;
        for (std::size_t at = 0; at < data.size(); at += piece)
            ok = guard.take(data.substr(at, piece)) && ok;
        QCOMPARE(ok, passes);
        QCOMPARE(guard.exceeded(), !passes);
    }
}

void TestStanzaSizeGuard::theVerdictStays()
{
    StanzaSizeGuard guard(100);
    QVERIFY(!guard.take(kHeader + stanza(200)));
    QVERIFY(!guard.take(kHeader + stanza(1)));
    QCOMPARE(StanzaSizeGuard::kStanzaLimitBytes, std::size_t(1024 * 1024));
}

QTEST_APPLESS_MAIN(TestStanzaSizeGuard)
#include "tst_stanzasizeguard.moc"
