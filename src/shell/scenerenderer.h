// Chooses, once and before the scene loads, how the scene is drawn: with
// OpenGL where a context can be had, else with Qt Quick's software renderer,
// so the client also runs on displays without OpenGL (remote X sessions,
// some virtual machines, the offscreen platform).
#pragma once

class SceneRenderer
{
public:
    // Needs the application object. True when the scene is drawn with OpenGL;
    // logs one line when it falls back to the software renderer.
    static bool choose();

private:
    // Marks the OpenGL driver the process has loaded never to be unloaded.
    // Closing the X connection at exit unloads it otherwise, and whatever its
    // globals still point to then looks leaked to a leak checker.
    static void keepGlDriverLoaded();
};
