// For tests that show OpenGL windows (Qt Quick, the web engine) under
// AddressSanitizer.
#pragma once

#include <dlfcn.h>

namespace GlDriver {

// Under Xvfb the X11 GL library loads Mesa's software driver and unloads it at
// exit; once it is unloaded, the blocks it still points to look leaked to
// LeakSanitizer. Loaded once more and marked never to be unloaded, it keeps
// those pointers where the leak check sees them. Harmless where it is missing.
inline void keepLoaded()
{
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

} // namespace GlDriver
