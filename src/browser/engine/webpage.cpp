/*
 * Gives a web page Chinese labels for its standard actions. It answers the engine's questions with
 * modal dialogs parented to the view's window: certificate override, site and proxy credentials,
 * feature permissions through FeaturePermissions, and protocol handlers. The last clicked link is
 * one static string behind a mutex, shared by every page, the view's link rules and the request
 * interceptor, which calls in from another thread.
 */
#include "browser/engine/webpage.h"

#include "browser/engine/featurepermissions.h"

#include <QAction>
#include <QApplication>
#include <QAuthenticator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutexLocker>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>

// Guards mLastClickedLink; the getter and the setter each hold it for the whole copy, so a reader
// never sees a half-written string.
QMutex WebPage::linkLock;
QString WebPage::mLastClickedLink;

namespace {

// One row of the label table: an engine action and its UTF-8 label text.
struct ActionLabel
{
    QWebEnginePage::WebAction action;
    const char *label;
};

const ActionLabel actionLabels[] = {
    {QWebEnginePage::Back, "返回"},
    {QWebEnginePage::Forward, "前进"},
    {QWebEnginePage::Stop, "停止"},
    {QWebEnginePage::Reload, "刷新"},
    {QWebEnginePage::Cut, "剪切"},
    {QWebEnginePage::Copy, "复制"},
    {QWebEnginePage::Paste, "粘贴"},
    {QWebEnginePage::Undo, "撤销"},
    {QWebEnginePage::Redo, "重做"},
    {QWebEnginePage::SelectAll, "全选"},
    {QWebEnginePage::OpenLinkInThisWindow, "在当前窗口中打开链接"},
    {QWebEnginePage::OpenLinkInNewWindow, "在新窗口中打开链接"},
    {QWebEnginePage::OpenLinkInNewTab, "在新标签页中打开链接"},
    {QWebEnginePage::OpenLinkInNewBackgroundTab, "在后台标签页中打开链接"},
    {QWebEnginePage::CopyLinkToClipboard, "复制网址"},
    {QWebEnginePage::DownloadLinkToDisk, "下载文件"},
    {QWebEnginePage::CopyImageToClipboard, "复制图像"},
    {QWebEnginePage::CopyImageUrlToClipboard, "复制图像链接"},
    {QWebEnginePage::DownloadImageToDisk, "保存图片"},
    {QWebEnginePage::SavePage, "保存页面"},
    {QWebEnginePage::RequestClose, "关闭页面"},
    {QWebEnginePage::Unselect, "取消选择"},
    {QWebEnginePage::ExitFullScreen, "退出全屏"},
    {QWebEnginePage::ViewSource, "查看源文件"},
};

// The style's standard icon, rendered at 32 by 32 for the icon label of a dialog.
QPixmap standardIcon(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which).pixmap(32, 32);
}

} // namespace

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Renames each action in the table; any action not listed keeps the engine's own text.
    for (const ActionLabel &label : actionLabels)
        action(label.action)->setText(QString::fromUtf8(label.label));
    // Each of these requests is answered inside its handler, which blocks on a modal dialog or a
    // decision until the user has chosen.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            &WebPage::handleAuthenticationRequired);
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            &WebPage::handleFeaturePermissionRequested);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            &WebPage::handleProxyAuthenticationRequired);
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            &WebPage::handleRegisterProtocolHandlerRequested);
}

QString WebPage::lastClickedLink()
{
    QMutexLocker locked(&linkLock);
    return mLastClickedLink;
}

void WebPage::setLastClickedLink(const QString &link)
{
    QMutexLocker locked(&linkLock);
    mLastClickedLink = link;
}

// Null when the page has no view, which makes every dialog below a top-level window.
QWidget *WebPage::dialogParent() const
{
    return view() ? view()->window() : nullptr;
}

bool WebPage::certificateError(const QWebEngineCertificateError &error)
{
    QWidget *parent = dialogParent();
    // A certificate error that cannot be overridden only informs the user; returning false refuses
    // the certificate.
    if (!error.isOverridable()) {
        QMessageBox::critical(parent, tr("Certificate Error"), error.errorDescription());
        return false;
    }
    // Yes closes the dialog with Accepted, so the method returns true and the certificate is
    // accepted; No or closing the window returns false.
    QDialog dialog(parent);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setWindowTitle(tr("Certificate Error"));
    dialog.resize(370, 141);
    // Widgets placed in the layout become children of the stack dialog, so they are destroyed when
    // the dialog leaves scope.
    auto *layout = new QVBoxLayout(&dialog);
    auto *icon = new QLabel(tr("Icon"));
    icon->setPixmap(standardIcon(QStyle::SP_MessageBoxWarning));
    auto *message = new QLabel(error.errorDescription());
    message->setWordWrap(true);
    auto *info = new QLabel(
        tr("If you wish so, you may continue with an unverified certificate. Accepting an "
           "unverified certificate mean you may not be connected with the host you tried to "
           "connect to.\n\nDo you wish to override the security check and continue ?   "));
    info->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(icon);
    layout->addWidget(message);
    layout->addWidget(info);
    layout->addStretch();
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

// Writes the user name and password into auth only when OK is pressed; on cancel auth is left as
// it was, so the caller can clear it.
bool WebPage::askCredentials(const QString &info, QAuthenticator *auth)
{
    QDialog dialog(dialogParent());
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setWindowTitle(tr("Authentication Required"));
    dialog.resize(399, 148);
    // Row 0 holds the icon and message, rows 1 and 2 hold the labelled fields, and row 3 holds the
    // buttons across both columns.
    auto *layout = new QGridLayout(&dialog);
    auto *icon = new QLabel(tr("Icon"));
    icon->setPixmap(standardIcon(QStyle::SP_MessageBoxQuestion));
    auto *infoLabel = new QLabel(info);
    infoLabel->setWordWrap(true);
    auto *user = new QLineEdit;
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(icon, 0, 0);
    layout->addWidget(infoLabel, 0, 1);
    layout->addWidget(new QLabel(tr("Username:")), 1, 0);
    layout->addWidget(user, 1, 1);
    layout->addWidget(new QLabel(tr("Password:")), 2, 0);
    layout->addWidget(password, 2, 1);
    layout->addWidget(buttons, 3, 0, 1, 2);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    auth->setUser(user->text());
    auth->setPassword(password->text());
    return true;
}

void WebPage::handleAuthenticationRequired(const QUrl &requestUrl, QAuthenticator *auth)
{
    // The address is HTML-escaped because the label may treat its text as rich text.
    const QString info = tr("Enter username and password for \"%1\" at %2")
                             .arg(auth->realm(), requestUrl.toString().toHtmlEscaped());
    if (!askCredentials(info, auth))
        *auth = QAuthenticator(); // an empty one cancels the request
}

void WebPage::handleProxyAuthenticationRequired(const QUrl &, QAuthenticator *auth,
                                                const QString &proxyHost)
{
    // Same flow as for a site, but only the proxy host is shown, escaped in the same way.
    const QString info = tr("Connect to proxy \"%1\" using:").arg(proxyHost.toHtmlEscaped());
    if (!askCredentials(info, auth))
        *auth = QAuthenticator();
}

// FeaturePermissions gives a yes or no, possibly after asking over dialogParent(); that answer is
// sent back as granted or denied by the user.
void WebPage::handleFeaturePermissionRequested(const QUrl &securityOrigin, Feature feature)
{
    const bool granted =
        FeaturePermissions::program().decide(securityOrigin, feature, dialogParent());
    setFeaturePermission(securityOrigin, feature,
                         granted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void WebPage::handleRegisterProtocolHandlerRequested(
    QWebEngineRegisterProtocolHandlerRequest request)
{
    // Any answer but Yes, including dismissing the box, rejects the handler.
    const auto answer = QMessageBox::question(
        dialogParent(), tr("Permission Request"),
        tr("Allow %1 to open all %2 links?").arg(request.origin().host(), request.scheme()));
    if (answer == QMessageBox::Yes)
        request.accept();
    else
        request.reject();
}
