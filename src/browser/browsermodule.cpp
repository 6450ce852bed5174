#include "browser/browsermodule.h"

#include "browser/browsercookies.h"
#include "browser/engine/browserengine.h"
#include "browser/interface.h"
#include "browser/transdata.h"
#include "local/loggedaddress.h"
#include "local/programmodule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QUrl>

#include <unistd.h>

// Qt's setter of the context every other one may share with; exported by
// Qt GUI for its own modules (the web engine declares it the same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

const QString moduleFile = QStringLiteral("kivwebengine.so");

BrowserEngine *&loadedEngine()
{
    static BrowserEngine *engine = nullptr;
    return engine;
}

QUrl &oaOrigin()
{
    static QUrl origin;
    return origin;
}

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

PageBridge bridgeOf(Interface *bridge)
{
    PageBridge page;
    page.send = [bridge](const QString &msg1, const QString &msg2, const QString &msg3) {
        bridge->kiv_sms(msg1, msg2, msg3);
    };
    page.listen = [bridge](QObject *receiver, PageMessage handler) {
        return QObject::connect(bridge, &Interface::_sig_CgetDataSignal, receiver,
                                std::move(handler));
    };
    return page;
}

BrowserHost programSide()
{
    BrowserHost host;
    host.bridge = bridgeOf(Interface::getInstance());
    host.childBridge = bridgeOf(Interface::getInstance(static_cast<QWidget *>(nullptr)));
    host.relay = [](const QString &key, const QString &key1, const QString &data) {
        TransData::getInstance()->setData(key, key1, data);
    };
    host.isOaOrigin = &BrowserModule::isOaOrigin;
    return host;
}

void releaseSharedContext()
{
    delete QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
}

// The engine draws pages through OpenGL contexts that share with one the
// application holds. It is made at the OA sign-in, which comes before web
// windows, or at the latest before the engine's library loads and looks for
// it; not with the application (Qt::AA_ShareOpenGLContexts), so the sign-in
// page makes no second context. The engine only draws into windows of its
// own, so no context made before needs to share.
void shareOpenGlContexts()
{
    static bool tried = false;
    // The scene drawn without OpenGL: so are the pages, and no driver is loaded.
    if (tried || QOpenGLContext::globalShareContext() ||
        QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return;
    tried = true;
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // The engine then draws without the graphics processor.
        qWarning() << "no OpenGL context to share with the web engine";
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    // After the windows, before the platform that made it.
    qAddPostRoutine(releaseSharedContext);
}

// Qt WebEngine ends the whole process when it cannot find its helper program
// (a broken installation), so the places it looks in are checked first: the
// one file the environment names, else beside the program and among Qt's
// helper programs. The places looked in when none holds it.
QStringList missingHelperProgram()
{
    const QString name = QStringLiteral("QtWebEngineProcess");
    const QString named = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    const QStringList places =
        !named.isEmpty()
            ? QStringList{named}
            : QStringList{QCoreApplication::applicationDirPath() + QLatin1Char('/') + name,
                          QLibraryInfo::location(QLibraryInfo::LibraryExecutablesPath) +
                              QLatin1Char('/') + name};
    for (const QString &place : places) {
        if (QFileInfo::exists(place))
            return {};
    }
    return places;
}

// Chromium will not start its sandbox as root (in a user namespace too), and
// its refusal ends the whole process, not just the page. Qt WebEngine reads
// both variables when it makes its first page, so deciding them before the
// module loads is early enough; an environment that chose either way is left
// as it is.
void runWithoutSandboxAsRoot()
{
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    const QStringList flags =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").simplified().split(QLatin1Char(' '));
    if (flags.contains(QLatin1String("--no-sandbox")))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qWarning() << "running as root: the web engine runs without its sandbox, which Chromium "
                  "refuses to run as root";
}

void begin(BrowserEngine *engine)
{
    loadedEngine() = engine;
    engine->start(programSide());
    BrowserCookies::eraseWhatIsDue(engine);
}

void tellUser(const QString &reason)
{
    static bool told = false;
    if (told)
        return;
    told = true;
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("错误提示"),
                        QStringLiteral("网页组件无法加载，不能打开网页窗口。\n%1").arg(reason));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace

BrowserEngine *BrowserModule::engine()
{
    if (loadedEngine())
        return loadedEngine();
    const QStringList lookedIn = missingHelperProgram();
    if (!lookedIn.isEmpty()) {
        const QString reason = QStringLiteral("the web engine's helper program is missing: %1")
                                   .arg(lookedIn.join(QStringLiteral(", ")));
        qWarning().noquote() << reason;
        tellUser(reason);
        return nullptr;
    }
    shareOpenGlContexts();
    runWithoutSandboxAsRoot();
    QString error;
    auto *engine = qobject_cast<BrowserEngine *>(ProgramModule::load(moduleFile, &error));
    if (!engine) {
        tellUser(error);
        return nullptr;
    }
    begin(engine);
    return engine;
}

bool BrowserModule::isLoaded()
{
    return loadedEngine() != nullptr;
}

void BrowserModule::install(BrowserEngine *engine)
{
    runWithoutSandboxAsRoot();
    begin(engine);
}

void BrowserModule::setSignInAddress(const QString &url)
{
    // While the sign-in waits for the server, not when a window is asked for.
    shareOpenGlContexts();
    const QUrl address(url, QUrl::TolerantMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "sign-in address without an OA origin; pages stay untrusted:"
                   << LoggedAddress::of(address);
        oaOrigin() = QUrl();
        return;
    }
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(address.host());
    origin.setPort(defaultPort(address));
    oaOrigin() = origin;
}

bool BrowserModule::isOaOrigin(const QUrl &url)
{
    const QUrl &origin = oaOrigin();
    return !origin.isEmpty() && url.scheme() == origin.scheme() &&
           url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           defaultPort(url) == origin.port();
}
