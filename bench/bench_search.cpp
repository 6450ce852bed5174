// Searching the history: a history of 1,000,000 messages (Chinese office
// chat with English words, numbers and file names, over 200 conversations),
// then queries of two Chinese characters, one, several parts, English words
// and their starts, a file name, a colleague's name and within one chat. Each
// figure is the median of 5 runs of MessageStore::search (the newest 50),
// beside the reference measured on the same history: the same question as a
// plain scan of the texts (LIKE '%...%'). Also the index's size against the
// texts' and how long storing took with the index kept in step.
// Usage: bench_search [messages=1000000]
#include "store/messagestore.h"
#include "temporaryhome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char *const words[] = {
    "合同", "报价", "会议", "明天", "下午",   "项目", "客户", "发票", "审批", "文件",
    "通知", "报告", "预算", "采购", "部门",   "领导", "同意", "确认", "修改", "签字",
    "周五", "上午", "安排", "时间", "地点",   "方案", "材料", "资料", "邮件", "电话",
    "系统", "流程", "申请", "出差", "报销",   "培训", "考勤", "工资", "公章", "纪要",
    "我们", "你们", "已经", "还是", "可以",   "需要", "这个", "那个", "一下", "收到",
    "好的", "谢谢", "麻烦", "请问", "没问题", "尽快", "今天", "下周", "上周", "月底"};
const char *const latin[] = {"OK",     "contract", "PDF",      "meeting", "Excel",
                             "review", "budget",   "invoice",  "draft",   "v2",
                             "Q3",     "final",    "deadline", "update"};
const char *const names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强"};
const char *const surnames[] = {"张", "王", "李", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const char *const given[] = {"伟", "芳", "娜", "秀英", "敏", "静", "丽", "强", "磊",   "军",
                             "洋", "勇", "艳", "杰",   "娟", "涛", "明", "超", "秀兰", "霞"};

QString someText(QRandomGenerator &random)
{
    QString text;
    const int count = 3 + int(random.bounded(8));
    for (int i = 0; i < count; ++i) {
        const quint32 pick = random.bounded(100);
        if (pick < 80)
            text += QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
        else if (pick < 92)
            text += QLatin1Char(' ') + QLatin1String(latin[random.bounded(int(std::size(latin)))]) +
                    QLatin1Char(' ');
        else
            text += QString::number(random.bounded(3000));
        if (random.bounded(6) == 0)
            text += QStringLiteral("，");
    }
    return text + (random.bounded(3) == 0 ? QStringLiteral("。") : QString());
}

ChatMessage someMessage(int i, QRandomGenerator &random)
{
    ChatMessage m;
    m.uuid = QStringLiteral("m-%1").arg(i);
    const int peer = int(random.bounded(200));
    m.peerId = peer < 150 ? QString::number(1000 + peer)
                          : QStringLiteral("room%1@conference.oa.example").arg(peer);
    m.outgoing = random.bounded(2) == 0;
    m.status = QStringLiteral("received");
    m.sendTime = 1700000000 + i;
    if (peer >= 150 && !m.outgoing)
        m.sender = QString::fromUtf8(names[random.bounded(int(std::size(names)))]);
    if (random.bounded(20) == 0) {
        m.kind = QStringLiteral("file");
        m.fileName = someText(random).left(12) + QStringLiteral(".docx");
    } else {
        m.kind = QStringLiteral("text");
        m.text = someText(random);
    }
    return m;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double qint(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(statement),
                     qPrintable(query.lastError().text()));
        return -1;
    }
    return query.value(0).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    TemporaryHome home;
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1000, atoi(argv[1])) : 1000000;
    const QString account = QStringLiteral("bench@oa.example");

    MessageStore store;
    if (!store.open(account)) {
        std::fprintf(stderr, "the history did not open\n");
        return 1;
    }
    QVector<KnownPeer> peers;
    // Names as colleagues have them: a few are alike (李娜, 李娜娜).
    for (int i = 0; i < 150; ++i)
        peers.append(
            {QString::number(1000 + i),
             QString::fromUtf8(surnames[i % 20]) + QString::fromUtf8(given[(i / 20 + i) % 20]),
             QStringLiteral("OA")});
    store.rememberPeers(peers);
    QRandomGenerator random(20261214);
    QElapsedTimer storing;
    storing.start();
    for (int at = 0; at < total; at += 10000) {
        ChatMessages chunk;
        for (int i = at; i < std::min(total, at + 10000); ++i)
            chunk.append(someMessage(i, random));
        store.add(chunk);
        if (!store.flush(600000)) {
            std::fprintf(stderr, "storing did not finish\n");
            return 1;
        }
    }
    const double storingS = storing.elapsed() / 1000.0;

    struct Question
    {
        const char *label;
        QString query;
        QString peer;
        QString like; // the reference's pattern
    };
    const std::vector<Question> questions = {
        {"two characters (合同)", QStringLiteral("合同"), {}, QStringLiteral("%合同%")},
        {"three characters (没问题)", QStringLiteral("没问题"), {}, QStringLiteral("%没问题%")},
        {"one character (签)", QStringLiteral("签"), {}, QStringLiteral("%签%")},
        {"two parts (预算 审批)", QStringLiteral("预算 审批"), {}, QStringLiteral("%预算%审批%")},
        {"rare pair (纪要邮件)", QStringLiteral("纪要邮件"), {}, QStringLiteral("%纪要邮件%")},
        {"nowhere (量子)", QStringLiteral("量子"), {}, QStringLiteral("%量子%")},
        {"English word (contract)", QStringLiteral("contract"), {}, QStringLiteral("%contract%")},
        {"a word's start (dead)", QStringLiteral("dead"), {}, QStringLiteral("%dead%")},
        {"a number (2026)", QStringLiteral("2026"), {}, QStringLiteral("%2026%")},
        {"in one chat (合同)", QStringLiteral("合同"), QStringLiteral("1007"),
         QStringLiteral("%合同%")},
        {"a colleague (李娜)", QStringLiteral("李娜"), {}, QString()},
        {"a colleague and a word", QStringLiteral("李娜 合同"), {}, QString()},
        {"one digit (7)", QStringLiteral("7"), {}, QString()},
    };

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ref"));
    db.setDatabaseName(MessageStore::databaseFile(account));
    if (!db.open()) {
        std::fprintf(stderr, "the reference connection did not open\n");
        return 1;
    }
    std::printf("%d messages stored in %.1f s, the index kept in step\n\n", total, storingS);
    std::printf("%-28s %9s %6s %14s %8s\n", "query (newest 50)", "search", "found", "scan (ref.)",
                "ratio");
    double worst = 0;
    for (const Question &question : questions) {
        std::vector<double> runs;
        int found = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            found = store.search(question.query, question.peer, 50).size();
            runs.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double searchMs = median(runs);
        worst = std::max(worst, searchMs);
        double scanMs = -1;
        if (!question.like.isEmpty()) {
            QSqlQuery scan(db);
            scan.prepare(question.peer.isEmpty()
                             ? QStringLiteral("SELECT seq FROM messages WHERE text LIKE ?"
                                              " ORDER BY seq DESC LIMIT 50")
                             : QStringLiteral("SELECT seq FROM messages WHERE peer = ? AND"
                                              " text LIKE ? ORDER BY seq DESC LIMIT 50"));
            if (!question.peer.isEmpty())
                scan.addBindValue(question.peer);
            scan.addBindValue(question.like);
            std::vector<double> scans;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer timer;
                timer.start();
                scan.exec();
                while (scan.next()) {
                }
                scans.push_back(timer.nsecsElapsed() / 1e6);
            }
            scanMs = median(scans);
        }
        if (scanMs >= 0)
            std::printf("%-28s %6.2f ms %6d %11.2f ms %7.3fx\n", question.label, searchMs, found,
                        scanMs, searchMs / scanMs);
        else
            std::printf("%-28s %6.2f ms %6d %14s %8s\n", question.label, searchMs, found, "-", "-");
    }
    const double textBytes =
        qint(db, QStringLiteral("SELECT SUM(length(CAST(text AS BLOB))) +"
                                " SUM(length(CAST(file_name AS BLOB))) +"
                                " SUM(length(CAST(sender AS BLOB))) FROM messages"));
    const double indexBytes =
        qint(db, QStringLiteral("SELECT SUM(length(block)) FROM message_terms_data")) +
        qint(db, QStringLiteral("SELECT SUM(length(term) + 16) FROM message_terms_idx"));
    std::printf("\nworst query: %.2f ms (goal <= 50 ms)\n", worst);
    std::printf("texts: %.1f MiB, index: %.1f MiB, %.2fx the texts (goal <= 1.5x)\n",
                textBytes / 1048576, indexBytes / 1048576, indexBytes / textBytes);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("ref"));
    store.close();
    return worst <= 50 && indexBytes <= 1.5 * textBytes ? 0 : 2;
}
