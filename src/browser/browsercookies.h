// The embedded browser's cookie store, as the OA sign-out needs it: every
// page window shares the default web profile and its cookies.
#pragma once

class BrowserCookies
{
public:
    // Deletes every cookie of the default web profile.
    static void eraseAll();
};
