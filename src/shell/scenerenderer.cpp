#include "shell/scenerenderer.h"

#include "local/settingsfile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QList>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPair>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

// Mesa's drivers (swrast_dri.so, libgallium-*.so) and the vendor libraries
// that the GL and EGL dispatch libraries load (libGLX_mesa.so.0, libEGL_mesa.so.0).
bool isGlDriver(const QByteArray &path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return name.contains("_dri.so") || name.startsWith("libgallium") ||
           name.startsWith("libGLX_") || name.startsWith("libEGL_");
}

int collectGlDriver(dl_phdr_info *info, size_t, void *found)
{
    const QByteArray path(info->dlpi_name);
    if (isGlDriver(path))
        static_cast<QList<QByteArray> *>(found)->append(path);
    return 0;
}

} // namespace

bool SceneRenderer::choose()
{
    // A renderer asked for by name (QT_QUICK_BACKEND) is the user's choice.
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") ||
        !qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE")) {
        const bool openGl = QQuickWindow::sceneGraphBackend().isEmpty();
        if (!openGl)
            QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
        return openGl;
    }

    const QString asked = SettingsFile::read(QStringLiteral("display"), QStringLiteral("renderer"))
                              .trimmed()
                              .toLower();
    const bool askedOpenGl = asked == QLatin1String("opengl");
    if (asked == QLatin1String("software"))
        return useSoftware(QStringLiteral("the settings ask for it"));
    // Probing OpenGL loads its driver for good (some 60 MiB with llvmpipe):
    // not where it can only run on the processor.
    if (!askedOpenGl && !hasGraphicsProcessor(QStringLiteral("/dev")))
        return useSoftware(QStringLiteral("no graphics processor here"));

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return useSoftware(QStringLiteral("OpenGL is not available here"));
    const QByteArray renderer(
        reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();
    keepGlDriverLoaded();
    if (!askedOpenGl && drawsOnProcessor(renderer))
        return useSoftware(QStringLiteral("OpenGL here runs on the processor (%1)")
                               .arg(QString::fromUtf8(renderer)));
    // Two of Qt's defaults suit scenes that move all the time; this one
    // is still most of the time. Unless the user set them otherwise
    // (programs started from here inherit them; they only choose how
    // their scenes draw):
    // - Frames are drawn on the GUI thread. Qt's threaded loop gives its
    //   render thread fonts of its own: the Chinese font's pages were
    //   resident twice (3 MiB more), and the thread kept an allocator
    //   arena of its own. A chat window is still between frames nearly
    //   all the time, so the thread bought nothing.
    // - The texture atlas for small pictures is 512 px square (1 MiB).
    //   Qt sizes it after the first window, 512 x 1024 for the sign-in
    //   window; icons, avatars and emoji fill a fraction of even this one,
    //   and pictures that do not fit get textures of their own.
    const QList<QPair<const char *, QByteArray>> choices = {
        {"QSG_RENDER_LOOP", "basic"}, {"QSG_ATLAS_WIDTH", "512"}, {"QSG_ATLAS_HEIGHT", "512"}};
    for (const auto &choice : choices) {
        if (qEnvironmentVariableIsEmpty(choice.first))
            qputenv(choice.first, choice.second);
    }
    return true;
}

bool SceneRenderer::useSoftware(const QString &why)
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Windows of widgets (the capture's, web pages') then make no OpenGL
    // surface either, which would load the driver all the same.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    qWarning().noquote() << why + QStringLiteral(
                                      ": the scene is drawn by Qt Quick's software renderer");
    return false;
}

bool SceneRenderer::drawsOnProcessor(const QByteArray &glRenderer)
{
    // Mesa's: llvmpipe and softpipe (Gallium), swrast ("Software Rasterizer").
    const QByteArray name = glRenderer.toLower();
    for (const char *software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.contains(software))
            return true;
    return false;
}

bool SceneRenderer::hasGraphicsProcessor(const QString &deviceFolder)
{
    const QDir dri(deviceFolder + QStringLiteral("/dri"));
    const QStringList nodes = dri.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")},
                                            QDir::System | QDir::Files);
    for (const QString &node : nodes)
        if (access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    return QFile::exists(deviceFolder + QStringLiteral("/nvidiactl"));
}

void SceneRenderer::keepGlDriverLoaded()
{
    QList<QByteArray> drivers;
    dl_iterate_phdr(&collectGlDriver, &drivers);
    for (const QByteArray &path : drivers)
        dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
