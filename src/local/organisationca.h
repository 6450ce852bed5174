// The organisation's own certificate authority, named in the settings
// ([IM] caFile): every connection of the program trusts it besides the
// system's authorities (messaging, uploads, the OA calls).
#pragma once

#include <QString>

class OrganisationCa
{
public:
    // The PEM file the setting names, as read now; empty when none is set.
    static QString file();
};
