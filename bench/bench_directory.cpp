// The colleague directory at the scale of a large organisation: 50,000
// colleagues with Chinese names, shown in a ListView bound to a
// ColleagueSearch, with an animation that needs a frame every 16 ms. Measures
// the time from load() to the list drawn, the longest hold-up of the GUI
// thread (a 1 ms timer) and the longest gap between frames during the first
// load and during a refresh with some changes, the time of a keystroke in the
// search field until its frame is drawn, and the resident memory with 50,000
// colleagues against 50 (each in a process of its own). References from the
// same run: the bare QJsonDocument parse of the reply, the same ListView over
// a QStringListModel of the same names, and Qt's QSortFilterProxyModel
// filtering that list for the same keystrokes.
//
//     xvfb-run -a build/bench/bench_directory [colleagues]
#include "benchprocess.h"
#include "shell/scenerenderer.h"
#include "store/colleaguedirectory.h"
#include "store/colleaguesearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <time.h>
#include <unistd.h>

namespace {

const QByteArray sceneQml = R"QML(
import QtQuick 2.12
Item {
    width: 420
    height: 640
    property alias list: list
    property alias spinning: spin.running
    Rectangle {
        width: 16; height: 16; color: "steelblue"; anchors.right: parent.right
        NumberAnimation on rotation { id: spin; from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
    ListView {
        id: list
        anchors.fill: parent
        anchors.rightMargin: 20
        clip: true
        model: colleagues
        delegate: Column {
            width: list.width
            Text { width: parent.width; text: model.name; textFormat: Text.PlainText; elide: Text.ElideRight }
            Text {
                width: parent.width; text: model.signature; textFormat: Text.PlainText
                visible: text !== ""; color: "#7a7a7a"; font.pixelSize: 12; elide: Text.ElideRight
            }
        }
    }
}
)QML";

// The reference list: the same names under the roles the delegate reads.
class NameList : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;
    QHash<int, QByteArray> roleNames() const override
    {
        return {{Qt::DisplayRole, "name"}, {Qt::UserRole, "signature"}};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::UserRole ? QVariant(QString()) : QStringListModel::data(index, role);
    }
};

struct Person
{
    QString userId, name, signature;
};

// Names as a large organisation has them: a common surname and one or two
// common characters, every one a character of the pinyin table.
QVector<Person> people(int count)
{
    const QString surnames = QStringLiteral(
        "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程"
        "苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝"
        "龚邵万钱严覃武戴莫孔向汤单");
    const QString given = QStringLiteral(
        "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国文红玉萍辉鹏飞宇浩凯健俊帆"
        "帅旭宁龙林欢阳佳晨晓雪琳颖思雨欣怡梦婷婕倩琪雯蕾萌嘉慧淑珍凤秋云莲真环荣爱妹霞香月"
        "莺媛瑞凡佳嘉琼勤珍贞莉桂娣叶璧璐娅琦晶妍茜秋珊莎锦黛青倩婷姣婉娴瑾颖露瑶怡婵雁蓓纨仪"
        "荷丹蓉眉君琴蕊薇菁梦岚苑婕馨瑗琰韵融园艺咏卿聪澜纯毓悦昭冰爽琬茗羽希宁欣飘育滢馥筠柔"
        "竹霭凝晓欢霄枫芸菲寒伊亚宜可姬舒影荔枝思丽志坚振兴德胜永福晋泽");
    QRandomGenerator random(2026);
    QVector<Person> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name = surnames.at(random.bounded(surnames.size()));
        for (int k = 0, n = 1 + random.bounded(2); k < n; ++k)
            name += given.at(random.bounded(given.size()));
        const QString signature =
            i % 4 == 0 ? QStringLiteral("今天在%1号楼开会").arg(i % 30) : QString();
        list.append({QString::number(100000 + i), name, signature});
    }
    return list;
}

QString replyOf(const QVector<Person> &list)
{
    QJsonArray entries;
    for (const Person &p : list)
        entries.append(QJsonObject{{QStringLiteral("userId"), p.userId},
                                   {QStringLiteral("orgId"), QStringLiteral("org1")},
                                   {QStringLiteral("name"), p.name},
                                   {QStringLiteral("signature"), p.signature}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("status"), "ok"},
                                                       {QStringLiteral("colleagues"), entries}})
                                 .toJson(QJsonDocument::Compact));
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The longest the GUI thread went between two ticks of a 1 ms timer (on the
// clock, and in its own CPU time: on a busy machine the first also counts
// the time other programs had the processor), and between two drawn frames.
class Gaps
{
public:
    explicit Gaps(QQuickWindow *window)
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_loop = qMax(m_loop, m_sinceTick.restart());
            const double cpu = threadCpuMs();
            m_cpu = qMax(m_cpu, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
        QObject::connect(window, &QQuickWindow::frameSwapped, [this] {
            if (m_sinceFrame.isValid())
                m_frame = qMax(m_frame, m_sinceFrame.restart());
            else
                m_sinceFrame.start();
        });
    }
    void start()
    {
        m_loop = m_frame = 0;
        m_cpu = 0;
        m_lastCpu = threadCpuMs();
        m_sinceTick.start();
        m_sinceFrame.invalidate();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    qint64 loopMs() const { return m_loop; }
    qint64 frameMs() const { return m_frame; }
    double cpuMs() const { return m_cpu; }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick, m_sinceFrame;
    qint64 m_loop = 0, m_frame = 0;
    double m_cpu = 0, m_lastCpu = 0;
};

// One measured change of the list: until it is done (and drawn), and the gaps meanwhile.
struct Phase
{
    double doneMs = 0, drawnMs = 0, cpuGapMs = 0;
    qint64 loopGapMs = 0, frameGapMs = 0;
};

QString figures(const QVector<Phase> &rounds, double Phase::*field)
{
    QStringList values;
    for (const Phase &round : rounds)
        values << QString::number(round.*field, 'f', 1);
    return values.join(QStringLiteral(", "));
}

QString gapFigures(const QVector<Phase> &rounds, qint64 Phase::*field)
{
    QStringList values;
    for (const Phase &round : rounds)
        values << QString::number(round.*field);
    return values.join(QStringLiteral(", "));
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Waits for the next frame drawn after now; its time in ms.
double nextFrameMs(QQuickWindow *window, const QElapsedTimer &since)
{
    bool drawn = false;
    double at = 0;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!drawn)
            at = since.nsecsElapsed() / 1e6;
        drawn = true;
    });
    window->update();
    waitFor([&] { return drawn; }, 10000);
    QObject::disconnect(connection);
    return at;
}

QStringList keystrokes()
{
    QStringList typed;
    const auto typeAndDelete = [&typed](const QString &word) {
        for (int n = 1; n <= word.size(); ++n)
            typed << word.left(n);
        for (int n = word.size() - 1; n >= 0; --n)
            typed << word.left(n);
    };
    for (const char *word : {"zhangwq", "qqqqx", "lv", "wang", "12345", "xm"})
        typeAndDelete(QString::fromLatin1(word));
    typeAndDelete(QStringLiteral("张伟"));
    return typed;
}

double percentile(QVector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qMin(values.size() - 1, int(p * values.size()))];
}

struct Keystrokes
{
    QVector<double> modelMs, modelCpuMs, frameMs;
    QStringList queries;
    // The slowest keystrokes to the frame, as "query: ms".
    QString slowest(int count) const
    {
        QVector<int> order(frameMs.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [this](int a, int b) { return frameMs[a] > frameMs[b]; });
        QStringList words;
        for (int i = 0; i < qMin(count, order.size()); ++i)
            words << QStringLiteral("\"%1\" %2 (%3)")
                         .arg(queries[order[i]])
                         .arg(frameMs[order[i]], 0, 'f', 1)
                         .arg(modelMs[order[i]], 0, 'f', 1);
        return words.join(QStringLiteral(", "));
    }
};

// Rounds of keystrokes after one that warms the glyph caches up with the
// names found (its slowest frame is in *warmUpMs).
Keystrokes typeAll(QQuickWindow *window, const std::function<void(const QString &)> &setQuery,
                   double *warmUpMs = nullptr)
{
    Keystrokes times;
    for (int round = 0; round < 5; ++round) {
        for (const QString &query : keystrokes()) {
            QElapsedTimer clock;
            const double cpuBefore = threadCpuMs();
            clock.start();
            setQuery(query);
            const double modelMs = clock.nsecsElapsed() / 1e6;
            const double modelCpuMs = threadCpuMs() - cpuBefore;
            const double frameMs = nextFrameMs(window, clock);
            if (round == 0) {
                if (warmUpMs != nullptr)
                    *warmUpMs = qMax(*warmUpMs, frameMs);
                continue;
            }
            times.modelMs << modelMs;
            times.modelCpuMs << modelCpuMs;
            times.frameMs << frameMs;
            times.queries << query;
        }
    }
    return times;
}

// Shows the scene with its ListView bound to `model`.
bool showScene(QQuickView &view, QObject *model)
{
    view.rootContext()->setContextProperty(QStringLiteral("colleagues"), model);
    const QString qmlFile =
        QDir::temp().filePath(QStringLiteral("bench_directory_%1.qml").arg(getpid()));
    QFile file(qmlFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(sceneQml) != sceneQml.size())
        return false;
    file.close();
    view.setSource(QUrl::fromLocalFile(qmlFile));
    QFile::remove(qmlFile);
    view.show();
    return view.rootObject() != nullptr && QTest::qWaitForWindowExposed(&view);
}

double residentMiB()
{
    return processStatusMiB(getpid(), "VmRSS:");
}

// A child process: the list of `count` colleagues (or the reference's
// names) loaded and shown; prints its resident memory.
int runChild(const QString &kind, int count)
{
    const QString reply = replyOf(people(count));
    QStringList names;
    if (kind == QLatin1String("reference")) {
        for (const Person &p : people(count))
            names << p.name;
    }
    QQuickView view;
    ColleagueDirectory directory;
    ColleagueSearch search;
    NameList reference(names);
    search.setDirectory(&directory);
    if (!showScene(view, kind == QLatin1String("reference") ? static_cast<QObject *>(&reference)
                                                            : &search))
        return 1;
    if (kind != QLatin1String("reference")) {
        directory.load(reply);
        if (!waitFor([&] { return search.count() == count; }))
            return 1;
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i)
        nextFrameMs(&view, clock);
    std::printf("%.1f %.1f\n", residentMiB(), processStatusMiB(getpid(), "VmHWM:"));
    return 0;
}

// Resident and peak MiB of a child run.
QPair<double, double> childMemory(const QString &program, const QString &kind, int count)
{
    QProcess child;
    child.start(program, {QStringLiteral("--child"), kind, QString::number(count)});
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        return {0, 0};
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    return {words.value(0).toDouble(), words.value(1).toDouble()};
}

} // namespace

int main(int argc, char *argv[])
{
    prepareBenchProcess();
    QGuiApplication app(argc, argv);
    // Every list, the references' too, drawn as the program draws here.
    SceneRenderer::choose();
    if (argc > 3 && QByteArray(argv[1]) == "--child")
        return runChild(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt());
    const int count = int(benchArgument(argc, argv, 1, 50000));

    QVector<Person> list = people(count);
    const QString reply = replyOf(list);
    QElapsedTimer clock;
    clock.start();
    const QJsonDocument parsed = QJsonDocument::fromJson(reply.toUtf8());
    const double parseMs = clock.nsecsElapsed() / 1e6;
    if (parsed.object().value(QStringLiteral("colleagues")).toArray().size() != count)
        return 1;

    // The reference first (it also brings the names' glyphs into the font
    // caches): the same ListView over the bare names, then idle.
    QStringList names;
    for (const Person &p : list)
        names << p.name;
    NameList bare;
    QQuickView view;
    if (!showScene(view, &bare))
        return 1;
    QQuickItem *listView = view.rootObject()->property("list").value<QQuickItem *>();
    Gaps gaps(&view);
    QTest::qWait(200);
    clock.restart();
    bare.setStringList(names);
    const double bareReadyMs = nextFrameMs(&view, clock);
    gaps.start();
    QTest::qWait(500);
    gaps.stop();
    const qint64 idleLoopGap = gaps.loopMs(), idleFrameGap = gaps.frameMs();

    // The first load, from load() to the list drawn, and a refresh with
    // some changes (50 leave, 50 come, 200 new signatures, 20 new names),
    // each a few rounds.
    ColleagueDirectory directory;
    ColleagueSearch search;
    search.setDirectory(&directory);
    listView->setProperty("model", QVariant::fromValue(static_cast<QObject *>(&search)));
    QVector<Person> changed = list;
    for (int i = 0; i < 50; ++i)
        changed.remove((i * 997) % changed.size());
    for (int i = 0; i < 50; ++i)
        changed.insert((i * 991) % changed.size(),
                       {QString::number(900000 + i), QStringLiteral("新同事%1").arg(i), QString()});
    for (int i = 0; i < 200; ++i)
        changed[(i * 241) % changed.size()].signature = QStringLiteral("出差到%1号").arg(i);
    for (int i = 0; i < 20; ++i)
        changed[(i * 2003) % changed.size()].name += QStringLiteral("华");
    const QString refreshed = replyOf(changed);
    QSignalSpy loaded(&directory, &ColleagueDirectory::loaded);
    const auto measure = [&](const QString &text, const QVector<Person> &expected) {
        Phase phase;
        QTest::qWait(300);
        loaded.clear();
        gaps.start();
        clock.restart();
        directory.load(text);
        if (!waitFor([&] { return loaded.count() == 1; }))
            return Phase();
        phase.doneMs = clock.nsecsElapsed() / 1e6;
        phase.drawnMs = nextFrameMs(&view, clock);
        QTest::qWait(300);
        gaps.stop();
        phase.loopGapMs = gaps.loopMs();
        phase.cpuGapMs = gaps.cpuMs();
        phase.frameGapMs = gaps.frameMs();
        bool same = directory.count() == expected.size() &&
                    listView->property("count").toInt() == expected.size();
        for (int row = 0; same && row < expected.size(); ++row)
            same = directory.at(row).userId == expected[row].userId &&
                   directory.at(row).name == expected[row].name &&
                   directory.at(row).signature == expected[row].signature;
        return same ? phase : Phase();
    };
    QVector<Phase> loads, refreshes;
    for (int round = 0; round < 3; ++round) {
        directory.clear();
        loads << measure(reply, list);
        listView->setProperty("contentY", 20000);
        refreshes << measure(refreshed, changed);
        refreshes << measure(reply, list);
    }
    bool right = true;
    for (const Phase &phase : loads + refreshes)
        right = right && phase.doneMs > 0;

    // Keystrokes, the animation stopped so that a frame is drawn for each.
    view.rootObject()->setProperty("spinning", false);
    double warmUpMs = 0;
    const Keystrokes typed = typeAll(
        &view, [&](const QString &query) { search.setQuery(query); }, &warmUpMs);
    search.setQuery(QString());

    // The reference: Qt's own filter over the bare names.
    QSortFilterProxyModel filter;
    filter.setSourceModel(&bare);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    listView->setProperty("model", QVariant::fromValue(static_cast<QObject *>(&filter)));
    const Keystrokes filtered =
        typeAll(&view, [&](const QString &query) { filter.setFilterFixedString(query); });
    const Keystrokes unchanged = typeAll(&view, [](const QString &) {});

    const QString program = QCoreApplication::applicationFilePath();
    const auto small = childMemory(program, QStringLiteral("directory"), 50);
    const auto large = childMemory(program, QStringLiteral("directory"), count);
    const auto bareSmall = childMemory(program, QStringLiteral("reference"), 50);
    const auto bareLarge = childMemory(program, QStringLiteral("reference"), count);

    std::printf("colleague directory, %d colleagues (reply of %.1f MiB), ListView over "
                "ColleagueSearch\n",
                count, reply.toUtf8().size() / 1048576.0);
    std::printf("  reference: QJsonDocument parse of the reply:        %8.1f ms\n", parseMs);
    std::printf("  reference: ListView over a QStringListModel drawn:  %8.1f ms\n", bareReadyMs);
    std::printf("  reference: idle, longest GUI-thread gap / frame gap: %lld / %lld ms\n",
                idleLoopGap, idleFrameGap);
    std::printf("  first load, load() to done (ms):                    %s\n",
                qPrintable(figures(loads, &Phase::doneMs)));
    std::printf("  first load, load() to the list drawn (ms, goal 1000): %s\n",
                qPrintable(figures(loads, &Phase::drawnMs)));
    std::printf("  first load, longest GUI-thread gap (ms, goal 50):   %s\n",
                qPrintable(gapFigures(loads, &Phase::loopGapMs)));
    std::printf("    in the GUI thread's own CPU time (ms):            %s\n",
                qPrintable(figures(loads, &Phase::cpuGapMs)));
    std::printf("  first load, longest frame gap (ms):                 %s\n",
                qPrintable(gapFigures(loads, &Phase::frameGapMs)));
    std::printf("  refresh (50 out, 50 in, 220 changed), load() to done (ms): %s\n",
                qPrintable(figures(refreshes, &Phase::doneMs)));
    std::printf("  refresh, longest GUI-thread gap (ms, goal 50):      %s\n",
                qPrintable(gapFigures(refreshes, &Phase::loopGapMs)));
    std::printf("    in the GUI thread's own CPU time (ms):            %s\n",
                qPrintable(figures(refreshes, &Phase::cpuGapMs)));
    std::printf("  refresh, longest frame gap (ms):                    %s\n",
                qPrintable(gapFigures(refreshes, &Phase::frameGapMs)));
    std::printf("  every list right: %s\n", right ? "yes" : "NO");
    std::printf("  keystrokes (%d): setQuery p50 %.2f, p99 %.2f, max %.2f ms\n",
                int(typed.modelMs.size()), percentile(typed.modelMs, 0.5),
                percentile(typed.modelMs, 0.99),
                *std::max_element(typed.modelMs.cbegin(), typed.modelMs.cend()));
    std::printf("    in the GUI thread's own CPU time: p50 %.2f, p99 %.2f, max %.2f ms\n",
                percentile(typed.modelCpuMs, 0.5), percentile(typed.modelCpuMs, 0.99),
                *std::max_element(typed.modelCpuMs.cbegin(), typed.modelCpuMs.cend()));
    std::printf("  keystrokes to the frame drawn: p50 %.2f, p99 %.2f ms (goal 16)\n",
                percentile(typed.frameMs, 0.5), percentile(typed.frameMs, 0.99));
    std::printf("    slowest, to the frame (setQuery) ms: %s\n", qPrintable(typed.slowest(5)));
    std::printf("    the slowest of the round before, the glyph caches cold: %.1f ms\n", warmUpMs);
    std::printf("  reference: QSortFilterProxyModel, fixed string: p50 %.2f, p99 %.2f ms; "
                "to the frame p50 %.2f, p99 %.2f ms\n",
                percentile(filtered.modelMs, 0.5), percentile(filtered.modelMs, 0.99),
                percentile(filtered.frameMs, 0.5), percentile(filtered.frameMs, 0.99));
    std::printf("  reference: a frame with nothing changed: p50 %.2f, p99 %.2f ms\n",
                percentile(unchanged.frameMs, 0.5), percentile(unchanged.frameMs, 0.99));
    std::printf("  resident memory, 50 -> %d colleagues shown: %.1f -> %.1f MiB (+%.1f, goal +40); "
                "peak %.1f MiB\n",
                count, small.first, large.first, large.first - small.first, large.second);
    std::printf("  reference: ListView over a QStringListModel, 50 -> %d names: %.1f -> %.1f MiB "
                "(+%.1f)\n",
                count, bareSmall.first, bareLarge.first, bareLarge.first - bareSmall.first);
    return right && small.first > 0 && large.first > 0 ? 0 : 1;
}
