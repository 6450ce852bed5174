// The scene at the scale of a year's use, under a real X server (run it with
// xvfb-run): a history of 500 conversations and one chat of 10,000 messages
// (texts, files and pictures mixed). Measures opening that chat until its last
// message is drawn, scrolling it from end to start (frame times), a new
// incoming message until it is drawn in the open chat and its conversation
// row is updated, and resident memory after opening. The chat opens with its
// latest page of messages and loads older pages while it is scrolled up. The reference, measured
// in the same run: a bare ListView over a ListModel of the same 10,000 rows
// whose delegate has the same elements as a message bubble. Each side runs in
// a process of its own; the best of the rounds of each is compared.
#include "im/receivedbody.h"
#include "scenebench.h"
#include "shell/scenerenderer.h"
#include "shell/startuptable.h"
#include "store/chathistory.h"
#include "store/inbox.h"
#include "store/messagestore.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJSValue>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using SceneBench::pumpEvents;
using SceneBench::settle;

// The big chat's rows, each built by chatRow from its index.
constexpr int kChatMessages = 10000;
constexpr int kConversations = 500;
// Each of the other 500 conversations gets three short messages.
constexpr int kPerConversation = 3;
// Picture files are shared among the picture rows by index, i % 12 in chatRow.
constexpr int kPictures = 12;
// The number of incoming messages timed; with 30, the largest stands in for the 99th percentile.
constexpr int kNewMessages = 30;
// How far contentY moves up in each scroll step.
constexpr int kScrollStepPx = 120;
const char *const account = "1pq8";
// It must equal the peerId that chatRowsJs writes into every row, or the big chat's rows would
// belong to another peer.
const char *const chatPeer = "25";

// The rows of the big chat, oldest first, with the roles of the messenger's
// chat models. Shared by the generator and the reference.
const QByteArray chatRowsJs = R"JS(
function chatRow(i, pictures) {
    var kind = i % 10 === 3 ? "file" : i % 10 === 7 ? "img" : "text";
    var outgoing = i % 3 === 0;
    var words = "今天的会议改到下午三点，请大家带上季度报告。The build is green again after the fix. ";
    var text = kind === "text" ? "消息 " + i + " " + words.substr(0, 8 + (i * 37) % 70)
                                 + (i % 5 === 0 ? "\n" + words : "") : "";
    return {
        "uuid": "c-" + i, "peerId": "25", "outgoing": outgoing, "kind": kind,
        "text": kind === "file" ? "报告" + i + ".pdf" : kind === "img" ? "图" + i + ".png" : text,
        "url": kind === "text" ? "" : "/files/" + i, "fileName": kind === "file" ? "报告" + i + ".pdf"
                                                              : kind === "img" ? "图" + i + ".png" : "",
        "fileSize": kind === "text" ? 0 : 12345 + i, "pictureHeight": kind === "img" ? 240 : 0,
        "localPath": kind === "img" ? pictures[i % pictures.length] : "",
        "status": kind === "text" ? (outgoing ? "delivered" : "")
                                  : outgoing ? "sent" : kind === "img" ? "downloaded" : "received",
        "sendTime": 1700000000 + i * 60, "sender": outgoing ? "我" : "李四", "unread": false, "progress": 0
    };
}
)JS";

// The reference: the same element tree as a message bubble, bound plainly.
const QByteArray referenceQml = R"QML(
import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
ApplicationWindow {
    id: window
    width: 560
    height: 600
    property alias messageList: list
    property var rows: []
    ListModel { id: rowModel }
    Component.onCompleted: {
        rowModel.append(rows);
        list.model = rowModel;
        list.positionViewAtEnd();
    }

    function append(row) { rowModel.append(row) }
    ListView {
        id: list
        anchors.fill: parent
        clip: true
        spacing: 10
        onCountChanged: Qt.callLater(positionViewAtEnd)
        Component.onCompleted: positionViewAtEnd()
        delegate: Item {
            id: bubble
            width: ListView.view.width
            readonly property bool mine: model.outgoing
            height: model.kind === "shaking" ? line.height : column.height
            Label { id: line; visible: model.kind === "shaking"; text: model.text }
            Column {
                id: column
                x: bubble.mine ? bubble.width - width - 12 : 12
                spacing: 2
                Label { text: model.sender + "  " + model.sendTime; color: "#7a7a7a"; font.pixelSize: 11 }
                Rectangle {
                    width: content.width + 20
                    height: content.height + 16
                    radius: 8
                    color: bubble.mine ? "#cfe3fb" : "#f1f2f4"
                    MouseArea { anchors.fill: parent; acceptedButtons: Qt.RightButton }
                    Column {
                        id: content
                        x: 10
                        y: 8
                        spacing: 6
                        TextEdit {
                            visible: model.kind === "text"
                            width: Math.min(implicitWidth, bubble.width * 0.72 - 20)
                            text: model.kind === "text" ? model.text : ""
                            readOnly: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                        }
                        Label { visible: model.kind === "file"; text: model.fileName; font.bold: true }
                        Label { visible: model.kind === "file"; text: model.fileSize + " B"; font.pixelSize: 12 }
                        Image {
                            id: picture
                            readonly property real fit: sourceSize.width > 0 ? Math.min(1, 240 / sourceSize.width) : 0
                            visible: model.kind === "img" && status === Image.Ready
                            width: sourceSize.width * fit
                            height: sourceSize.height * fit
                            source: model.kind === "img" ? "file://" + model.localPath : ""
                            asynchronous: true
                            cache: false
                            fillMode: Image.PreserveAspectFit
                            MouseArea { anchors.fill: parent }
                        }
                        Label { visible: model.kind === "img" && picture.status !== Image.Ready; text: "[图片]" }
                        ProgressBar { visible: false; width: 180 }
                        Row {
                            visible: model.kind !== "text"
                            spacing: 6
                            Label { text: model.status }
                            Button { visible: false; flat: true }
                            Button { visible: false; flat: true }
                            Button { visible: model.kind === "file"; text: "打开"; flat: true }
                            Button { visible: false; flat: true }
                        }
                    }
                }
                Label { visible: false }
            }
        }
    }
}
)QML";

// Wraps chatRow in a QtObject whose rows(count, pictures) returns count rows, oldest first. The
// JavaScript is placed inside the object's braces, and the final "}" closes the object.
QString rowsQml()
{
    return QString::fromUtf8(R"(
import QtQml 2.12
QtObject {
    function rows(count, pictures) {
        var result = [];
        for (var i = 0; i < count; i++)
            result.push(chatRow(i, pictures));
        return result;
    }
)") + QString::fromUtf8(chatRowsJs) +
           QStringLiteral("}\n");
}

// Reads VmRSS from /proc/self/status, which is given in kB, and divides it by 1024; for example
// 204800 kB gives 200 MiB. It returns 0 when the file or the line is absent.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Nearest rank without interpolation: the index is int(p * n), kept below n. With 30 values, p =
// 0.5 gives index 15, p = 0.99 gives int(29.7) = 29, and p = 1.0 is clamped to 29, the largest.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(int(values.size()) - 1, int(p * values.size())));
}

// One window to watch, with the condition its drawn frame must meet.
struct FrameWait
{
    QQuickWindow *window;
    std::function<bool()> ready;
};

// Waits, for each window, for its first frame after which its condition
// holds; the milliseconds from `clock`'s start to the last of them, or -1
// after ten seconds.
double framesWhen(const QList<FrameWait> &waits, const QElapsedTimer &clock)
{
    // at[i] stays -1 until window i swaps a frame while its condition holds, and it is written
    // only once.
    QVector<double> at(waits.size(), -1);
    QList<QMetaObject::Connection> connections;
    for (int i = 0; i < waits.size(); ++i) {
        // The lambdas capture at, waits and clock by reference, so they are disconnected below
        // before this function returns.
        connections << QObject::connect(waits.at(i).window, &QQuickWindow::frameSwapped, [&, i] {
            if (at[i] < 0 && waits.at(i).ready())
                at[i] = clock.nsecsElapsed() / 1e6;
        });
        // Asks for a frame at once, so a frame comes even when nothing in the window has changed.
        waits.at(i).window->update();
    }
    QElapsedTimer limit;
    limit.start();
    const auto done = [&] {
        return std::all_of(at.begin(), at.end(), [](double t) { return t >= 0; });
    };
    // Processes events in slices of 5 ms for at most 10,000 ms in total.
    while (!done() && limit.elapsed() < 10000) {
        pumpEvents(5);
        for (int i = 0; i < waits.size(); ++i)
            if (at[i] < 0 && waits.at(i).ready())
                waits.at(i).window->update(); // nothing else may ask for the frame that shows it
    }
    for (const QMetaObject::Connection &connection : connections)
        QObject::disconnect(connection);
    // The largest time is when the last watched window became ready, so two windows count together
    // as the slower of the two.
    return done() ? *std::max_element(at.begin(), at.end()) : -1;
}

// The single-window form of framesWhen, with the same -1 after ten seconds.
double frameWhen(QQuickWindow *window, const QElapsedTimer &clock,
                 const std::function<bool()> &ready)
{
    return framesWhen({{window, ready}}, clock);
}

// Whether the last row is drawn; if not, the view is moved to its end again,
// as a chat view keeps to its end while the rows above it settle.
bool showsLastRow(QQuickItem *list);

// Used as a frame condition, so the view is moved back to its end between frames until a drawn
// frame shows the last row.
bool settledAtEnd(QQuickItem *list)
{
    if (showsLastRow(list))
        return true;
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    return false;
}

// itemAtIndex returns an item only for rows the view has made, so a last row that is not yet made
// counts as not shown. The call is made before count is checked, and the run stops with qFatal if
// the view has no such method.
bool showsLastRow(QQuickItem *list)
{
    const int count = list->property("count").toInt();
    QQuickItem *last = nullptr;
    if (!QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                                   Q_ARG(int, count - 1)))
        qFatal("ListView.itemAtIndex cannot be called");
    if (count == 0 || !last || !last->isVisible())
        return false;
    const qreal top = list->property("contentY").toReal();
    // The row counts when it overlaps the viewport. Example: with contentY 1000 and height 600, a
    // row at y 1550 with height 80 is shown, because 1550 < 1600 and 1630 > 1000.
    return last->y() < top + list->height() && last->y() + last->height() > top;
}

// One side's results, printed as a single line and read back by main.
struct Figures
{
    double openMs = -1;
    QList<double> frames;
    QList<double> newMessageMs;
    double residentMiB = 0;
    int rows = 0;

    // Eight space-separated numbers in the column order that main's best() reads: open, frame p50,
    // frame p99, frame count, new-message p50, new-message max, MiB and rows.
    QString line() const
    {
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
            .arg(openMs, 0, 'f', 1)
            .arg(percentile(frames, 0.5), 0, 'f', 2)
            .arg(percentile(frames, 0.99), 0, 'f', 2)
            .arg(frames.size())
            .arg(percentile(newMessageMs, 0.5), 0, 'f', 1)
            .arg(percentile(newMessageMs, 1.0), 0, 'f', 1)
            .arg(residentMiB, 0, 'f', 1)
            .arg(rows);
    }
};

// From the end of the list to its start, one step a frame. A chat view that
// keeps to its end stops doing so once the user scrolls (its first turn of
// the wheel or pull of the scroll bar); the steps here move the view as the
// user does, so they say so first.
QList<double> scrollToStart(QQuickWindow *window, QQuickItem *list)
{
    // Only views that have a following property get it set; the reference ListView has none, so it
    // is left alone.
    if (list->property("following").isValid())
        list->setProperty("following", false);
    QList<double> frames;
    QElapsedTimer clock;
    // Stops at the top or after 20,000 steps, whichever comes first.
    for (int i = 0; i < 20000 && !list->property("atYBeginning").toBool(); ++i) {
        clock.start();
        const qreal top = list->property("contentY").toReal();
        const qreal origin =
            list->property("originY").toReal() - list->property("topMargin").toReal();
        // The step never goes above the origin less topMargin. Example: contentY 50 with an origin
        // of 0 goes to 0, not to -70.
        list->setProperty("contentY", std::max(origin, top - kScrollStepPx));
        // Each frame time runs from setting contentY to the next swapped frame, so it takes any
        // condition.
        const double ms = frameWhen(window, clock, [] { return true; });
        // A frame that never comes within ten seconds ends the scroll, and the frames measured so
        // far are kept.
        if (ms < 0)
            break;
        frames << ms;
    }
    return frames;
}

// Gives the generator and the reference the same paths, p0.png to p11.png, in a pictures folder
// under dir.
QStringList picturesIn(const QString &dir)
{
    QStringList paths;
    for (int i = 0; i < kPictures; ++i)
        paths << QStringLiteral("%1/pictures/p%2.png").arg(dir).arg(i);
    return paths;
}

// The history the program finds at its start, written through its own store.
int generate(const QString &dir)
{
    // Writes 400 by 300 pictures, each coloured by a hue taken from its path's hash, so the
    // pictures differ from one another.
    QDir().mkpath(dir + QStringLiteral("/pictures"));
    for (const QString &path : picturesIn(dir)) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(qHash(path) % 360), 120, 220));
        if (!image.save(path))
            return 1;
    }
    // The rows come from the same JavaScript the reference uses, so both sides show identical
    // rows.
    QQmlEngine engine;
    QQmlComponent rowsComponent(&engine);
    rowsComponent.setData(rowsQml().toUtf8(), QUrl());
    std::unique_ptr<QObject> rowMaker(rowsComponent.create());
    QVariant rows;
    // Any failure returns 1, which the parent treats as a failed generation.
    if (!rowMaker || !QMetaObject::invokeMethod(
                         rowMaker.get(), "rows", Q_RETURN_ARG(QVariant, rows),
                         Q_ARG(QVariant, kChatMessages), Q_ARG(QVariant, picturesIn(dir))))
        return 1;
    MessageStore store;
    if (!store.open(QString::fromLatin1(account)))
        return 1;
    ChatMessages messages;
    // Each JavaScript row becomes a ChatMessage through ChatMessage::fromMap.
    for (const QVariant &row : rows.toList())
        messages.append(ChatMessage::fromMap(row.toMap()));
    // The big chat's peer comes first; the other conversations use the peers 1000 to 1499.
    QVector<KnownPeer> peers{
        {QString::fromLatin1(chatPeer), QStringLiteral("李四"), QStringLiteral("1")}};
    for (int c = 0; c < kConversations; ++c) {
        const QString peer = QString::number(1000 + c);
        peers.append({peer, QStringLiteral("同事%1").arg(c), QStringLiteral("1")});
        for (int k = 0; k < kPerConversation; ++k) {
            ChatMessage m;
            m.uuid = QStringLiteral("p-%1-%2").arg(c).arg(k);
            m.peerId = peer;
            // In each conversation the second message is outgoing, and only the third message of
            // every fourth conversation (c = 0, 4, 8, ...) is unread, which gives 125 unread.
            m.outgoing = k == 1;
            m.kind = QStringLiteral("text");
            m.text = QStringLiteral("第%1条，和同事%2的消息").arg(k).arg(c);
            // All of these send times fall before 1700000000, where the big chat's rows begin.
            m.sendTime = 1690000000 + c * 100 + k;
            m.sender = k == 1 ? QStringLiteral("我") : QStringLiteral("同事%1").arg(c);
            m.unread = k == 2 && c % 4 == 0;
            messages.append(m);
        }
    }
    // Everything goes in one add(), and close() runs only after flush has reported success.
    store.add(messages);
    store.rememberPeers(peers);
    if (!store.flush(600000))
        return 1;
    store.close();
    return 0;
}

// A new message from the colleague; each run's uuids are its own, as the
// history on disk keeps those of earlier runs.
QString incomingBody(int i)
{
    // The process id in the uuid keeps each run's new messages distinct from those of earlier runs
    // on the same history.
    return QStringLiteral(
               R"({"type":"text","data":"新消息 %1：收到，马上处理。","send_time":"1800000000",)"
               R"("name":"李四","uuid":"n-%2-%1"})")
        .arg(i)
        .arg(QCoreApplication::applicationPid());
}

int runScene(const QString &dir)
{
    QQmlApplicationEngine engine;
    // signedInScene returns null if the scene could not be made, and the run then exits with 1.
    QObject *root = SceneBench::signedInScene(engine);
    if (!root)
        return 1;
    QObject *messenger = root->property("messenger").value<QObject *>();
    auto *main = qobject_cast<QQuickWindow *>(root);
    QObject *conversations = messenger->property("conversations").value<QObject *>();
    // Expects the 500 conversations plus the big chat. A different count is only reported, and the
    // run goes on.
    if (conversations->property("count").toInt() != kConversations + 1)
        std::fprintf(stderr, "%d conversations listed\n", conversations->property("count").toInt());
    // Lets the scene finish its start-up work before the clock starts.
    settle(1000);

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    QVariant opened;
    // openChat returns the chat's window, which must be a QQuickWindow for the measurement to go
    // on.
    QMetaObject::invokeMethod(messenger, "openChat", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QString::fromLatin1(chatPeer)));
    auto *chat = qobject_cast<QQuickWindow *>(opened.value<QObject *>());
    if (!chat)
        return 1;
    auto *list = chat->property("messageList").value<QQuickItem *>();
    // Ends at the first frame that shows the last row; until then, settledAtEnd moves the view
    // back to its end.
    figures.openMs = frameWhen(chat, clock, [list] { return settledAtEnd(list); });
    settle(1000);
    // Memory is read after a further second, once the opening work has settled.
    figures.residentMiB = residentMiB();

    QVariant sender;
    // The sender's address comes from the scene's own jidOf, as a received message would carry it.
    QMetaObject::invokeMethod(messenger, "jidOf", Q_RETURN_ARG(QVariant, sender),
                              Q_ARG(QVariant, QString::fromLatin1(chatPeer)));
    Inbox *inbox =
        engine.rootContext()->contextProperty("chatHistory").value<ChatHistory *>()->inbox();
    for (int i = 0; i < kNewMessages; ++i) {
        const int before = list->property("count").toInt();
        clock.start();
        // Handed over as chat hands it: read by the back end.
        inbox->receive(ReceivedBody::ofChat(incomingBody(i)).message,
                       QString::fromLatin1(chatPeer).toInt(), sender.toString());
        // Needs both a new row and a drawn last row, so a frame drawn before the row arrives does
        // not count.
        const auto drawn = [list, before] {
            return list->property("count").toInt() > before && showsLastRow(list);
        };
        // Reads row 0 of the conversation list, so this holds only once the chat's conversation is
        // at the top with message i as its summary.
        const auto listed = [conversations, i] {
            QVariantMap row;
            QMetaObject::invokeMethod(conversations, "get", Q_RETURN_ARG(QVariantMap, row),
                                      Q_ARG(int, 0));
            return row.value(QStringLiteral("summary"))
                .toString()
                .startsWith(QStringLiteral("新消息 %1：").arg(i));
        };
        // Each time is taken when the later of the two windows shows its change.
        figures.newMessageMs << framesWhen({{chat, drawn}, {main, listed}}, clock);
        settle(50);
    }
    // Scrolling comes after the new messages, so the list then holds them as well.
    figures.frames = scrollToStart(chat, list);
    // The count after scrolling to the start shows how many rows the chat has loaded by then.
    figures.rows = list->property("count").toInt();
    std::printf("%s\n", qPrintable(figures.line()));
    return 0;
}

int runReference(const QString &dir)
{
    QQmlEngine engine;
    QQmlComponent rowsComponent(&engine);
    rowsComponent.setData(rowsQml().toUtf8(), QUrl());
    std::unique_ptr<QObject> rowMaker(rowsComponent.create());
    QVariant rows;
    QMetaObject::invokeMethod(rowMaker.get(), "rows", Q_RETURN_ARG(QVariant, rows),
                              Q_ARG(QVariant, kChatMessages), Q_ARG(QVariant, picturesIn(dir)));
    // Building the 10,000 rows stays outside the timing, and the events it left behind are handled
    // first.
    settle(500);

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(&engine);
    component.setData(referenceQml, QUrl());
    // Made with its rows, as a chat window is made with its model.
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{QStringLiteral("rows"), rows}}));
    auto *chat = qobject_cast<QQuickWindow *>(window.get());
    if (!chat) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    chat->show();
    auto *list = chat->property("messageList").value<QQuickItem *>();
    // Measured exactly as the chat is, from creation to the first frame that shows the last row.
    figures.openMs = frameWhen(chat, clock, [list] { return settledAtEnd(list); });
    settle(1000);
    figures.residentMiB = residentMiB();

    // Each new row copies one of the first rows and is changed to a text with a fresh uuid; its
    // other fields, such as sendTime, stay as they were.
    QVariantList all = rows.toList();
    for (int i = 0; i < kNewMessages; ++i) {
        QVariantMap row = all.at(i).toMap();
        row[QStringLiteral("uuid")] = QStringLiteral("n-%1").arg(i);
        row[QStringLiteral("kind")] = QStringLiteral("text");
        row[QStringLiteral("text")] = QStringLiteral("新消息 %1：收到，马上处理。").arg(i);
        const int before = list->property("count").toInt();
        clock.start();
        // Appends through the window's append function into its ListModel.
        QMetaObject::invokeMethod(chat, "append", Q_ARG(QVariant, row));
        // Only the chat window is watched, because the reference has no conversation list.
        figures.newMessageMs << frameWhen(chat, clock, [list, before] {
            return list->property("count").toInt() > before && showsLastRow(list);
        });
        settle(50);
    }
    figures.frames = scrollToStart(chat, list);
    figures.rows = list->property("count").toInt();
    std::printf("%s\n", qPrintable(figures.line()));
    return 0;
}

} // namespace

// Runs in three modes: --generate writes the history, --kiv or --reference measures one side and
// prints its Figures line, and with no mode it drives the rounds through child processes.
int main(int argc, char *argv[])
{
    // One render loop for both sides, on the GUI thread, so each frame's end is seen there.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Called before anything else, so the quieting applies to every mode.
    SceneBench::quietMessages();
    // Made before any application object, in every mode.
    TemporaryHome home;
    // Generation draws no window, so a QGuiApplication is enough to save the images.
    if (argc == 3 && qstrcmp(argv[1], "--generate") == 0) {
        QGuiApplication app(argc, argv);
        return generate(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && (qstrcmp(argv[1], "--kiv") == 0 || qstrcmp(argv[1], "--reference") == 0)) {
        QApplication app(argc, argv);
        // Both sides drawn as the program draws here.
        SceneRenderer::choose();
        const QString dir = QString::fromLocal8Bit(argv[2]);
        return qstrcmp(argv[1], "--kiv") == 0 ? runScene(dir) : runReference(dir);
    }

    QCoreApplication app(argc, argv);
    // The number of rounds comes from the first argument, at least 1, and is 3 when none is given.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    QTemporaryDir dir;
    QProcess generator;
    // The history is written once by this same program in a child process, which has up to 600,000
    // ms to finish.
    generator.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--generate"), dir.path()});
    if (!generator.waitForFinished(600000) || generator.exitCode() != 0) {
        std::fprintf(stderr, "generating the history failed: %s\n",
                     generator.readAllStandardError().constData());
        return 1;
    }
    // Figures: open, frame p50, frame p99, frames, new message p50, new message max, MiB, rows.
    QList<QStringList> ours;
    QList<QStringList> reference;
    for (int round = 0; round < rounds; ++round) {
        // Each round runs the reference and then the messenger, each in a fresh process. A result
        // of fewer than eight fields means a child failed, and the whole run exits with 1.
        const QStringList r = SceneBench::runChild({QStringLiteral("--reference"), dir.path()});
        const QStringList k = SceneBench::runChild({QStringLiteral("--kiv"), dir.path()});
        if (r.size() < 8 || k.size() < 8)
            return 1;
        reference << r;
        ours << k;
        std::printf("round %d  kiv: %s\n          reference: %s\n", round + 1,
                    qPrintable(k.join(' ')), qPrintable(r.join(' ')));
    }
    // Takes the smallest value of a column over all rounds; this is the best for times and for
    // memory alike.
    const auto best = [](const QList<QStringList> &runs, int column) {
        double value = runs.first().at(column).toDouble();
        for (const QStringList &run : runs)
            value = std::min(value, run.at(column).toDouble());
        return value;
    };
    const double open = best(ours, 0), openRef = best(reference, 0);
    const double p99 = best(ours, 2), p99Ref = best(reference, 2);
    const double p50 = best(ours, 1), p50Ref = best(reference, 1);
    const double newMax = best(ours, 5), newP50 = best(ours, 4), newRef = best(reference, 5);
    const double newRefP50 = best(reference, 4);
    const double mib = best(ours, 6), mibRef = best(reference, 6);
    // The row counts are reported from the first round of each side.
    std::printf("history: %d conversations and a chat of %d messages; scrolled to the start, kiv "
                "shows %s of them (it opens with the latest page), the reference %s\n",
                kConversations + 1, kChatMessages, qPrintable(ours.first().at(7)),
                qPrintable(reference.first().at(7)));
    std::printf("open the chat until its last message is drawn: %.1f ms, reference %.1f ms (%.2fx, "
                "goal <= 1.5x)\n",
                open, openRef, open / openRef);
    std::printf(
        "scroll end to start, frame time p50 / p99: %.2f / %.2f ms, reference %.2f / %.2f ms"
        " (p99 %.2fx, goal <= 1.5x and under 16 ms where the reference is)\n",
        p50, p99, p50Ref, p99Ref, p99 / p99Ref);
    // With 30 messages, the largest of them stands for the 99th percentile.
    std::printf("new message drawn and its conversation updated: p50 %.1f ms, max (of %d, the p99) "
                "%.1f ms; reference, one window drawing only its list: p50 %.1f, max %.1f ms "
                "(goal p99 <= 16 ms, one frame)\n",
                newP50, kNewMessages, newMax, newRefP50, newRef);
    std::printf("resident memory after opening: %.1f MiB, reference %.1f MiB (+%.1f MiB, goal <= "
                "+30 MiB)\n",
                mib, mibRef, mib - mibRef);
    // The exit status is 0 whether or not the printed goals are met; only failed children or a
    // failed generation return 1.
    return 0;
}
