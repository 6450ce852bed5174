// Fills in the configuration form of a room this client creates: persistent,
// members only, moderated, not public, not logged; then tells its owner the
// form went out.
#pragma once

#include <gloox/mucroomconfighandler.h>

#include <functional>

class MUCRoomConfigHandlerTest : public gloox::MUCRoomConfigHandler
{
public:
    // `submitted` runs on the receive worker once a room's form was sent.
    explicit MUCRoomConfigHandlerTest(std::function<void(gloox::MUCRoom *)> submitted);

    void handleMUCConfigList(gloox::MUCRoom *room, const gloox::MUCListItemList &items,
                             gloox::MUCOperation operation) override;
    void handleMUCConfigForm(gloox::MUCRoom *room, const gloox::DataForm &form) override;
    void handleMUCConfigResult(gloox::MUCRoom *room, bool success,
                               gloox::MUCOperation operation) override;
    void handleMUCRequest(gloox::MUCRoom *room, const gloox::DataForm &form) override;

private:
    std::function<void(gloox::MUCRoom *)> m_submitted;
};
