#include "browser/browsercookies.h"

#include "browser/browsermodule.h"
#include "browser/engine/browserengine.h"
#include "local/fileio.h"

namespace {
const QString group = QStringLiteral("browser");
const QString key = QStringLiteral("eraseCookies");
} // namespace

void BrowserCookies::eraseAll()
{
    if (BrowserModule::isLoaded()) {
        BrowserModule::engine()->eraseCookies();
        return;
    }
    FileIo().writeIniFile(group, key, QStringLiteral("1"));
}

void BrowserCookies::eraseWhatIsDue(BrowserEngine *engine)
{
    FileIo settings;
    if (settings.readIniFile(group, key) != QLatin1String("1"))
        return;
    engine->eraseCookies();
    settings.writeIniFile(group, key, QString());
}
