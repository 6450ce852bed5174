// The embedded browser's cookie store, as the OA sign-out needs it: every
// page window shares the default web profile and its cookies.
#pragma once

class BrowserEngine;

class BrowserCookies
{
public:
    // Deletes every cookie of the default web profile. Before the engine is
    // loaded nothing of this run is in the store: the erase is noted in the
    // settings and done when the engine next loads, in this run or a later one.
    static void eraseAll();
    // The noted erase, once the engine is loaded.
    static void eraseWhatIsDue(BrowserEngine *engine);
};
