#include "browser/engine/browserwindow.h"

#include "browser/engine/browser.h"
#include "browser/engine/browserpictures.h"
#include "browser/engine/tabwidget.h"
#include "browser/engine/webpage.h"
#include "browser/engine/webview.h"
#include "local/loggedaddress.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QList<QKeySequence> withoutBackspace(QList<QKeySequence> keys)
{
    for (auto it = keys.begin(); it != keys.end();) {
        if ((*it)[0] == Qt::Key_Backspace)
            it = keys.erase(it);
        else
            ++it;
    }
    return keys;
}

} // namespace

BrowserWindow::BrowserWindow(Browser *browser, QWebEngineProfile *profile, bool forDevTools)
    : m_browser(browser), m_profile(profile), m_tabWidget(new TabWidget(profile, this))
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setFocusPolicy(Qt::ClickFocus);

    if (!forDevTools) {
        m_progressBar = new QProgressBar(this);
        addToolBar(createToolBar());
        qDebug() << "addToolBar :";
    }

    auto *centralWidget = new QWidget(this);
    auto *layout = new QVBoxLayout(centralWidget);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!forDevTools) {
        addToolBarBreak();
        m_progressBar->setMaximumHeight(1);
        m_progressBar->setTextVisible(false);
        m_progressBar->setStyleSheet(QStringLiteral(
            "QProgressBar {border: 0px} QProgressBar::chunk {background-color: #0099FF}"));
        layout->addWidget(m_progressBar);
    }
    layout->addWidget(m_tabWidget);
    setCentralWidget(centralWidget);

    connect(m_tabWidget, &TabWidget::titleChanged, this, &BrowserWindow::handleWebViewTitleChanged);
    if (!forDevTools) {
        connect(m_tabWidget, &TabWidget::linkHovered, this, [this](const QString &link) {
            statusBar()->showMessage(link.isEmpty() ? QStringLiteral("zizor") : link);
        });
        connect(m_tabWidget, &TabWidget::loadProgress, this,
                &BrowserWindow::handleWebViewLoadProgress);
        connect(m_tabWidget, &TabWidget::webActionEnabledChanged, this,
                &BrowserWindow::handleWebActionEnabledChanged);
        connect(m_tabWidget, &TabWidget::urlChanged, this, &BrowserWindow::handleUrlChanged);
        connect(m_tabWidget, &TabWidget::favIconChanged, m_favAction, &QAction::setIcon);
        connect(m_tabWidget, &TabWidget::devToolsRequested, this,
                &BrowserWindow::handleDevToolsRequested);
        connect(m_urlLineEdit, &QLineEdit::returnPressed, this,
                [this] { m_tabWidget->setUrl(QUrl::fromUserInput(m_urlLineEdit->text())); });
        auto *focusUrlLineEdit = new QAction(this);
        addAction(focusUrlLineEdit);
        focusUrlLineEdit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
        connect(focusUrlLineEdit, &QAction::triggered, this,
                [this] { m_urlLineEdit->setFocus(Qt::ShortcutFocusReason); });
    }

    handleWebViewTitleChanged(QString());
    m_tabWidget->createTab();
    qDebug() << "createTab";
}

QSize BrowserWindow::sizeHint() const
{
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    return QSize(qRound(desktop.width() * 0.9), qRound(desktop.height() * 0.9));
}

QToolBar *BrowserWindow::createToolBar()
{
    auto *navigationBar = new QToolBar(tr("Navigation"));
    navigationBar->setMovable(false);
    navigationBar->toggleViewAction()->setEnabled(false);

    m_historyBackAction = new QAction(this);
    QList<QKeySequence> backShortcuts =
        withoutBackspace(QKeySequence::keyBindings(QKeySequence::Back));
    backShortcuts.append(QKeySequence(Qt::Key_Back));
    m_historyBackAction->setShortcuts(backShortcuts);
    m_historyBackAction->setIconVisibleInMenu(false);
    m_historyBackAction->setIcon(BrowserPictures::icon("go-previous.png"));
    m_historyBackAction->setToolTip(QStringLiteral("后退"));
    connect(m_historyBackAction, &QAction::triggered, this,
            [this] { m_tabWidget->triggerWebPageAction(QWebEnginePage::Back); });
    navigationBar->addAction(m_historyBackAction);

    m_historyForwardAction = new QAction(this);
    QList<QKeySequence> forwardShortcuts =
        withoutBackspace(QKeySequence::keyBindings(QKeySequence::Forward));
    forwardShortcuts.append(QKeySequence(Qt::Key_Forward));
    m_historyForwardAction->setShortcuts(forwardShortcuts);
    m_historyForwardAction->setIconVisibleInMenu(false);
    m_historyForwardAction->setIcon(BrowserPictures::icon("go-next.png"));
    m_historyForwardAction->setToolTip(QStringLiteral("前进"));
    connect(m_historyForwardAction, &QAction::triggered, this,
            [this] { m_tabWidget->triggerWebPageAction(QWebEnginePage::Forward); });
    navigationBar->addAction(m_historyForwardAction);

    m_stopReloadAction = new QAction(this);
    connect(m_stopReloadAction, &QAction::triggered, this, [this] {
        m_tabWidget->triggerWebPageAction(
            QWebEnginePage::WebAction(m_stopReloadAction->data().toInt()));
    });
    navigationBar->addAction(m_stopReloadAction);

    m_urlLineEdit = new QLineEdit(this);
    m_favAction = new QAction(this);
    m_urlLineEdit->addAction(m_favAction, QLineEdit::LeadingPosition);
    m_urlLineEdit->setClearButtonEnabled(true);
    navigationBar->addWidget(m_urlLineEdit);

    auto *downloadsAction = new QAction(this);
    downloadsAction->setIcon(BrowserPictures::icon("go-bottom.png"));
    downloadsAction->setToolTip(QStringLiteral("下载中心"));
    navigationBar->addAction(downloadsAction);
    connect(downloadsAction, &QAction::triggered, this, [this] {
        qDebug() << "view download window";
        m_browser->downloadManagerWidget().ShowDownloadWindow();
    });
    qDebug() << "creat navigationBar ok";
    return navigationBar;
}

WebView *BrowserWindow::currentTab() const
{
    return m_tabWidget->currentWebView();
}

void BrowserWindow::handleWebViewTitleChanged(const QString &title)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("Morvane导航") : title);
}

void BrowserWindow::handleWebViewLoadProgress(int progress)
{
    if (0 < progress && progress < 100) {
        m_stopReloadAction->setData(QWebEnginePage::Stop);
        m_stopReloadAction->setIcon(BrowserPictures::icon("process-stop.png"));
        m_stopReloadAction->setToolTip(QStringLiteral("停止加载当前页面"));
        m_progressBar->setValue(progress);
    } else {
        m_stopReloadAction->setData(QWebEnginePage::Reload);
        m_stopReloadAction->setIcon(BrowserPictures::icon("view-refresh.png"));
        m_stopReloadAction->setToolTip(QStringLiteral("刷新当前页面"));
        m_progressBar->setValue(0);
    }
}

void BrowserWindow::handleWebActionEnabledChanged(QWebEnginePage::WebAction action, bool enabled)
{
    if (action == QWebEnginePage::Back)
        m_historyBackAction->setEnabled(enabled);
    else if (action == QWebEnginePage::Forward)
        m_historyForwardAction->setEnabled(enabled);
}

QString BrowserWindow::urlBarText(const QUrl &url)
{
    const QString shown = url.toDisplayString();
    const int session = shown.indexOf(QLatin1String("JSESSIONID1"));
    return session < 0 ? shown : shown.left(session);
}

void BrowserWindow::handleUrlChanged(const QUrl &url)
{
    m_urlLineEdit->setText(urlBarText(url));
    qDebug() << "urlChanged:" << LoggedAddress::of(url);
    WebPage::setLastClickedLink(url.toDisplayString());
    m_tabWidget->setFocus();
}

void BrowserWindow::handleDevToolsRequested(QWebEnginePage *source)
{
    source->setDevToolsPage(m_browser->createDevToolsWindow()->currentTab()->page());
    source->triggerAction(QWebEnginePage::InspectElement);
}

void BrowserWindow::closeEvent(QCloseEvent *event)
{
    if (m_tabWidget->count() > 1) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("确认退出"),
            QStringLiteral("确认要关闭浏览器吗？已经打开了 %1 个标签页").arg(m_tabWidget->count()),
            QMessageBox::Ok | QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Ok) {
            event->ignore();
            return;
        }
    }
    event->accept();
    deleteLater();
    qDebug() << "quit download window";
    qDebug() << "退出OAMorvane浏览器";
}
