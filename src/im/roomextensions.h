// Two room extensions the library does not parse: the occupant id a room
// stamps on its occupants' presences and messages (XEP-0421), which tells
// who wrote a message whatever nickname he took, and a direct invitation to a
// room (XEP-0249), sent from the inviter's own address.
#pragma once

#include <gloox/stanzaextension.h>
#include <gloox/tag.h>

#include <string>

class OccupantId : public gloox::StanzaExtension
{
public:
    static constexpr int kType = gloox::ExtUser + 421;

    explicit OccupantId(const gloox::Tag *tag = nullptr);
    const std::string &id() const { return m_id; }

    const std::string &filterString() const override;
    gloox::StanzaExtension *newInstance(const gloox::Tag *tag) const override
    {
        return new OccupantId(tag);
    }
    gloox::Tag *tag() const override;
    gloox::StanzaExtension *clone() const override { return new OccupantId(*this); }

private:
    std::string m_id;
};

class DirectInvitation : public gloox::StanzaExtension
{
public:
    static constexpr int kType = gloox::ExtUser + 249;

    explicit DirectInvitation(const gloox::Tag *tag = nullptr);
    const std::string &room() const { return m_room; } // as given: check it

    const std::string &filterString() const override;
    gloox::StanzaExtension *newInstance(const gloox::Tag *tag) const override
    {
        return new DirectInvitation(tag);
    }
    gloox::Tag *tag() const override;
    gloox::StanzaExtension *clone() const override { return new DirectInvitation(*this); }

private:
    std::string m_room;
};
