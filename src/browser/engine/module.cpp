// The entry of the module "kivwebengine.so" that BrowserModule loads.
#include "browser/engine/webengine.h"

class WebEngineModule : public WebEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BrowserEngine_iid)
};

#include "module.moc"
