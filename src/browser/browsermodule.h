// Loads the web engine module ("kivwebengine.so" beside the executable) the
// first time a web window is asked for, so the engine costs nothing before,
// and hands it the program's side: the page bridge, the relay to the scene
// and the OA server's origin.
#pragma once

#include <QString>

class BrowserEngine;
class QUrl;

class BrowserModule
{
public:
    // The engine, loaded on the first call; null when the module cannot be
    // loaded or the engine's helper program is missing (logged, and shown to
    // the user once). As root the engine runs without its sandbox (logged).
    static BrowserEngine *engine();
    static bool isLoaded();
    // An engine linked into the program instead of the module: for tests and
    // benchmarks that use the engine's classes directly. Before any engine().
    static void install(BrowserEngine *engine);

    // The OA server is the origin (scheme, host, port) of the latest sign-in
    // request; only its pages use the bridge and page features without asking.
    // The first sign-in also makes the OpenGL context the engine shares.
    static void setSignInAddress(const QString &url);
    static bool isOaOrigin(const QUrl &url);
};
