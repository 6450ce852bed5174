#include "im/mucroomconfighandlertest.h"

#include <gloox/dataform.h>
#include <gloox/mucroom.h>

#include <map>
#include <string>

MUCRoomConfigHandlerTest::MUCRoomConfigHandlerTest(std::function<void(gloox::MUCRoom *)> submitted)
    : m_submitted(std::move(submitted))
{
}

void MUCRoomConfigHandlerTest::handleMUCConfigForm(gloox::MUCRoom *room,
                                                   const gloox::DataForm &form)
{
    static const std::map<std::string, gloox::StringList> overrides = {
        {"muc#roomconfig_persistentroom", {"1"}},
        {"muc#roomconfig_membersonly", {"1"}},
        {"muc#roomconfig_changesubject", {"1"}},
        {"muc#roomconfig_publicroom", {"0"}},
        {"muc#roomconfig_enablelogging", {"0"}},
        {"muc#roomconfig_moderatedroom", {"1"}},
        // Every occupant's presence, the creator's (a moderator) too: it
        // tells the others who writes under which nickname.
        {"muc#roomconfig_presencebroadcast", {"moderator", "participant", "visitor"}},
        // Members see each other's addresses, so an invitation through the
        // room names its sender's own address, not a nickname anyone may take.
        {"muc#roomconfig_whois", {"anyone"}},
        // Every member may invite colleagues, not only the group's maker:
        // the standard field (ejabberd's), and Prosody's own for members-only rooms.
        {"muc#roomconfig_allowinvites", {"1"}},
        {"{http://prosody.im/protocol/muc}roomconfig_allowmemberinvites", {"1"}},
    };
    auto *submit = new gloox::DataForm(gloox::TypeSubmit);
    for (const gloox::DataFormField *field : form.fields()) {
        if (field->name().empty())
            continue;
        const auto changed = overrides.find(field->name());
        gloox::DataFormField *copy = submit->addField(field->type(), field->name());
        // All of a list's values, not only its first.
        copy->setValues(changed != overrides.end() ? changed->second : field->values());
    }
    room->setRoomConfig(submit); // the room deletes the form
    m_submitted(room);
}

void MUCRoomConfigHandlerTest::handleMUCConfigList(gloox::MUCRoom *, const gloox::MUCListItemList &,
                                                   gloox::MUCOperation)
{
}

void MUCRoomConfigHandlerTest::handleMUCConfigResult(gloox::MUCRoom *, bool, gloox::MUCOperation) {}

void MUCRoomConfigHandlerTest::handleMUCRequest(gloox::MUCRoom *, const gloox::DataForm &) {}
