// Fills in the configuration form of a room this client creates: persistent,
// members only, moderated, not public, not logged.
#pragma once

#include <gloox/mucroomconfighandler.h>

class MUCRoomConfigHandlerTest : public gloox::MUCRoomConfigHandler
{
public:
    void handleMUCConfigList(gloox::MUCRoom *room, const gloox::MUCListItemList &items,
                             gloox::MUCOperation operation) override;
    void handleMUCConfigForm(gloox::MUCRoom *room, const gloox::DataForm &form) override;
    void handleMUCConfigResult(gloox::MUCRoom *room, bool success,
                               gloox::MUCOperation operation) override;
    void handleMUCRequest(gloox::MUCRoom *room, const gloox::DataForm &form) override;
};
