// Chooses, once and before the scene loads, how the scene is drawn: with
// OpenGL where a graphics processor draws it, else with Qt Quick's software
// renderer. That covers displays without OpenGL (remote X sessions, the
// offscreen platform) and machines where OpenGL itself runs on the processor
// (Mesa's llvmpipe: virtual machines, thin clients), where Qt Quick's own
// software renderer draws faster and needs some 60 MiB less. The environment
// (QT_QUICK_BACKEND) and the setting [display] renderer ("opengl" or
// "software") come before the choice.
#pragma once

#include <QByteArray>
#include <QString>

class SceneRenderer
{
public:
    // Needs the application object. True when the scene is drawn with OpenGL;
    // logs one line when it is drawn by the software renderer, and why.
    static bool choose();

    // Whether an OpenGL renderer (GL_RENDERER) is one that runs on the processor.
    static bool drawsOnProcessor(const QByteArray &glRenderer);
    // Whether the device folder (/dev) offers a graphics processor to this
    // user: a DRM node to open, or NVIDIA's driver. Without one, OpenGL can
    // only run on the processor, which is known without loading a driver.
    static bool hasGraphicsProcessor(const QString &deviceFolder);

private:
    static bool useSoftware(const QString &why);
    // Marks the OpenGL driver the process has loaded never to be unloaded.
    // Closing the X connection at exit unloads it otherwise, and whatever its
    // globals still point to then looks leaked to a leak checker.
    static void keepGlDriverLoaded();
};
