/*
 * Reads the certificate file setting, trimmed so that blank text counts as unset.
 */
#include "local/organisationca.h"

#include "local/settingsfile.h"

QString OrganisationCa::file()
{
    return SettingsFile::read(QStringLiteral("IM"), QStringLiteral("caFile")).trimmed();
}
