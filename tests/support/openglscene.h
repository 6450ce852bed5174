// The scene tests that run the scene in their own process draw it with
// OpenGL, asked for in the settings as a user may ask. Qt Quick's software
// renderer, the program's choice where OpenGL would run on the processor (as
// on the test machines), keeps a picture of Qt's own (a combo box's arrow)
// past the exit, which the leak check would take for the program's. The
// two-client test and the web tests run the program's own choice.
#pragma once

#include "local/settingsfile.h"
#include "shell/scenerenderer.h"

inline bool chooseOpenGlRenderer()
{
    SettingsFile::write(QStringLiteral("display"), QStringLiteral("renderer"),
                        QStringLiteral("opengl"));
    return SceneRenderer::choose();
}
