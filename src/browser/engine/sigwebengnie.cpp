/*
 * Implements the program's bare web view windows in two roles. A platform window listens on the
 * host's main bridge and runs its command table in _slot_callBackWindow, while a child window only
 * gets a page bridge on the child bridge. Every window goes through prepare for flags, title, the
 * "interface" channel object, settings and cache, and is deleted when closed. Child windows are
 * opened by the command table from this window's address prefix, and windows the page asks for are
 * made by createWindow.
 */
#include "browser/engine/sigwebengnie.h"

#include "browser/engine/pagebridgegate.h"
#include "browser/engine/webengine.h"
#include "local/localpaths.h"
#include "local/loggedaddress.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

sigWebEngnie::sigWebEngnie(Role role) : m_role(role) {}

sigWebEngnie::sigWebEngnie(const QString &url, const QString &title1, bool maxshow,
                           const QString &urlHead)
    : sigWebEngnie(Role::Platform)
{
    qDebug() << "maxshow:" << (maxshow ? "true" : "false");
    // The prefix is only kept when given; child windows opened by the command table join it with
    // the path they receive.
    if (!urlHead.isEmpty())
        m_urlHead = urlHead;
    else
        qDebug() << "urlHead.isEmpty():" << LoggedAddress::of(urlHead);

    m_maxshow = maxshow;
    prepare(title1);
    load(QUrl(url, QUrl::TolerantMode));
    takeTitleFromFirstLoad();
    // Shown centred at 1000 by 600 first; maximizing afterwards leaves that geometry as the normal
    // size to return to.
    showCentred(true);

    m_maxshow = maxshow;
    if (maxshow) {
        showMaximized();
        qDebug() << "showMaximized Window";
    } else {
        qDebug() << "showNormal Window";
    }
}

sigWebEngnie::~sigWebEngnie()
{
    // The window deletes itself when closed, so this signal tells listeners that the window is
    // gone.
    emit _sig_closeWindow();
}

void sigWebEngnie::prepare(const QString &title)
{
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle(title);

    const BrowserHost &host = WebEngine::host();
    // A child window's page talks over the child bridge, so its messages never reach the platform
    // windows' command table.
    const PageBridge &bridge = m_role == Role::Platform ? host.bridge : host.childBridge;
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("interface"),
                              new PageBridgeGate(bridge, page(), this));
    page()->setWebChannel(m_channel);
    // Only platform windows register a listener on the main bridge; each such window runs the
    // command table for the messages it hears.
    if (m_role == Role::Platform) {
        host.bridge.listen(this,
                           [this](const QString &msg1, const QString &msg2, const QString &msg3) {
                               _slot_callBackWindow(msg1, msg2, msg3);
                           });
    }

    QWebEngineSettings *pageSettings = settings();
    pageSettings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    pageSettings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    pageSettings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    page()->profile()->setCachePath(LocalPaths::webCacheFolder());
    // close() therefore deletes the window later, which is what fires the close signal in the
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

void sigWebEngnie::takeTitleFromFirstLoad()
{
    // The connection is kept so the slot can drop it, which makes only the first finished load set
    // the title.
    m_titleConnection =
        connect(this, &QWebEngineView::loadFinished, this, &sigWebEngnie::_slot_loadFinished);
}

void sigWebEngnie::_slot_loadFinished(bool)
{
    setWindowTitle(title());
    disconnect(m_titleConnection);
}

void sigWebEngnie::showCentred(bool logged)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        show();
        if (logged)
            qDebug() << "this->showNormal Window";
        return;
    }
    const QRect desktop = screen->virtualGeometry();
    // Centred on the virtual desktop, which may span several screens; on a single 1920 by 1080
    // screen the window lands at 460, 240.
    setGeometry((desktop.width() - 1000) / 2, (desktop.height() - 600) / 2, 1000, 600);
    show();
    if (logged)
        qDebug() << "this->show Window";
}

void sigWebEngnie::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Only maximizing and minimizing change the flag; returning to the normal state leaves it
        // as it was.
        if (windowState() == Qt::WindowMaximized)
            m_maxshow = true;
        else if (windowState() == Qt::WindowMinimized)
            m_maxshow = false;
    }
    QWebEngineView::changeEvent(event);
}

QWebEngineView *sigWebEngnie::createWindow(QWebEnginePage::WebWindowType)
{
    // A window requested by a page becomes another platform window with this window's title, icon
    // text and state.
    auto *window = new sigWebEngnie(Role::Platform);
    window->prepare(windowTitle());
    window->takeTitleFromFirstLoad();
    window->setWindowIconText(windowIconText());
    window->setWindowState(windowState());
    window->showCentred(false);
    return window;
}

void sigWebEngnie::openChild(const QString &path, const QString &title)
{
    auto *child = new sigWebEngnie(Role::Child);
    child->prepare(title);
    child->setWindowIconText(windowIconText());
    child->setWindowState(windowState());
    // The path from the message is appended to this window's prefix, and the child opens maximized
    // when this window last was.
    child->load(QUrl(m_urlHead + path, QUrl::TolerantMode));
    if (m_maxshow)
        child->showMaximized();
    else
        child->show();
}

void sigWebEngnie::_slot_callBackWindow(const QString &msg1, const QString &msg2,
                                        const QString &msg3)
{
    // The third message part picks the command; messages with any other value are ignored.
    if (msg3 == QLatin1String("web_child_url")) {
        openChild(msg1, msg2);
    } else if (msg3 == QLatin1String("ADD_GROUPUSER_LIST")) {
        // The window is closed first, yet it still exists when the signal goes out, since deletion
        // on close happens later.
        close();
        emit _sig_callBackWindow(msg1, msg2, msg3);
    } else if (msg3 == QLatin1String("DEL_GROUPUSER_LIST")) {
        emit _sig_callBackWindow(msg1, msg2, msg3);
    } else if (msg3 == QLatin1String("CLOSEWINDOWS")) {
        // Closes only the window whose current address exactly matches the second message part.
        if (msg2 == url().toString())
            close();
    } else if (msg3 == QLatin1String("SEND_MSG")) {
        WebEngine::host().relay(msg1, msg2, msg3);
        // After relaying, the window closes unless the first message part contains one of the
        // three room markers.
        if (!msg1.contains(QLatin1String("clickRoomNameWeb")) &&
            !msg1.contains(QLatin1String("dismissRoom")) &&
            !msg1.contains(QLatin1String("recoverRoom")))
            close();
    }
}
