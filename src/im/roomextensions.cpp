/*
 * Reads and writes the two room extensions. Each constructor copies one attribute from the matched
 * tag, left empty when the tag is null. filterString tells the library which children of messages
 * or presences to hand over, and tag() builds the same element again from that attribute.
 */
#include "im/roomextensions.h"

namespace {
const std::string occupantIdNamespace = "urn:xmpp:occupant-id:0";
const std::string conferenceNamespace = "jabber:x:conference";
} // namespace

OccupantId::OccupantId(const gloox::Tag *tag) : gloox::StanzaExtension(kType)
{
    if (tag)
        m_id = tag->findAttribute("id");
}

const std::string &OccupantId::filterString() const
{
    // Occupant ids come on both messages and presences, so two paths are joined with '|'. The
    // string is static, so the reference returned stays valid.
    static const std::string filter = "/message/occupant-id[@xmlns='" + occupantIdNamespace +
                                      "']|/presence/occupant-id[@xmlns='" + occupantIdNamespace +
                                      "']";
    return filter;
}

gloox::Tag *OccupantId::tag() const
{
    auto *t = new gloox::Tag("occupant-id", "xmlns", occupantIdNamespace);
    t->addAttribute("id", m_id);
    return t;
}

DirectInvitation::DirectInvitation(const gloox::Tag *tag) : gloox::StanzaExtension(kType)
{
    if (tag)
        m_room = tag->findAttribute("jid");
}

const std::string &DirectInvitation::filterString() const
{
    // Only messages are matched here, never presences.
    static const std::string filter = "/message/x[@xmlns='" + conferenceNamespace + "']";
    return filter;
}

gloox::Tag *DirectInvitation::tag() const
{
    auto *t = new gloox::Tag("x", "xmlns", conferenceNamespace);
    t->addAttribute("jid", m_room);
    return t;
}
