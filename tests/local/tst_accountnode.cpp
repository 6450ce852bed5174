// Account nodes: organisation + "pq" + user id, read back as the messaging
// code reads every sender's address.
#include "local/accountnode.h"

#include <QtTest>

// Each row pairs a node with the id AccountNode::exactUserId must return, and 0 marks a refusal.
// Taken together, the rows accept only an organisation, then "pq", then a plain run of ASCII
// digits from 1 to 2147483647 with nothing after it.
class TestAccountNode : public QObject
{
    Q_OBJECT

private slots:
    void exactUserId_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("id");
        QTest::newRow("a colleague") << "1pq25" << 25;
        QTest::newRow("long organisation") << "12pq9025" << 9025;
        QTest::newRow("largest id") << "1pq2147483647" << 2147483647;
        // One past the largest int must give 0 rather than a wrapped or clamped number.
        QTest::newRow("beyond an int") << "1pq2147483648" << 0;
        QTest::newRow("far beyond") << "1pq99999999999999999999" << 0;
        QTest::newRow("more after the id") << "1pq25pq3" << 0;
        QTest::newRow("letters after the id") << "1pq25x" << 0;
        QTest::newRow("no organisation") << "pq25" << 0;
        QTest::newRow("no id") << "1pq" << 0;
        QTest::newRow("id zero") << "1pq0" << 0;
        QTest::newRow("leading zero") << "1pq025" << 0;
        QTest::newRow("sign") << "1pq+25" << 0;
        QTest::newRow("minus") << "1pq-5" << 0;
        QTest::newRow("letters") << "1pqabc" << 0;
        QTest::newRow("other digits") << QStringLiteral("1pq２５") << 0;
        QTest::newRow("a room") << "1700" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    // Accepted rows must also rebuild into the same node. For example, if "1pq025" were read as
    // 25, AccountNode::of would make "1pq25", not the node.
    void exactUserId()
    {
        QFETCH(QString, node);
        QFETCH(int, id);
        QCOMPARE(AccountNode::exactUserId(node), id);
        // What it reads is what makes the node again.
        if (id > 0)
            QCOMPARE(AccountNode::of(AccountNode::organisation(node), QString::number(id)), node);
    }
};

QTEST_GUILESS_MAIN(TestAccountNode)
#include "tst_accountnode.moc"
