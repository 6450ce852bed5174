/*
 * Erases the web profile's cookies at once when the browser module is loaded; otherwise it stores
 * "1" under browser/eraseCookies, and eraseWhatIsDue erases and clears that note once an engine
 * exists.
 */
#include "browser/browsercookies.h"

#include "browser/browsermodule.h"
#include "browser/engine/browserengine.h"
#include "local/settingsfile.h"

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
    SettingsFile::write(group, key, QStringLiteral("1"));
}

void BrowserCookies::eraseWhatIsDue(BrowserEngine *engine)
{
    if (SettingsFile::read(group, key) != QLatin1String("1"))
        return;
    engine->eraseCookies();
    // Cleared only after erasing, so a failed run leaves the erase pending.
    SettingsFile::write(group, key, QString());
}
