/*
 * Counts the bytes of each stanza in the incoming XML with a small state machine run one character
 * at a time. take moves every byte through the states. On each '>' that closes a tag, tagEnded
 * adjusts the element depth, and the count restarts whenever the depth falls back to 1 or the
 * stream root opens. Once the count passes the limit, the guard latches and every later take
 * returns false. Comments, CDATA sections and quoted attribute values are skipped, so a '<' or '>'
 * inside them does not move the depth.
 */
#include "im/stanzasizeguard.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Longer names are read no further: only the stream's root matters here.
constexpr std::size_t kNameKept = 32;

bool endsWith(const std::string &text, const char *tail, std::size_t length)
{
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

} // namespace

void StanzaSizeGuard::tagEnded()
{
    // The stream's root opens the stream again after STARTTLS and after
    // authentication; what it holds is counted stanza by stanza.
    if (m_name == "stream:stream") {
        // A closing root tag sets the depth to 0. An opening one, including a reopening after
        // STARTTLS, sets it to 1 whatever the depth was before.
        m_depth = m_endTag ? 0 : 1;
        m_count = 0;
        return;
    }
    if (m_endTag)
        --m_depth;
    else if (!m_emptyTag)
        ++m_depth;
    // For example, <message> at depth 1 goes to 2 and keeps counting; its </message> brings the
    // depth back to 1 and resets the count. An empty <presence/> leaves the depth at 1 and resets
    // it as well.
    if (m_depth <= 1)
        m_count = 0; // a stanza ended
}

bool StanzaSizeGuard::take(const std::string &data)
{
    if (m_exceeded)
        return false;
    for (const char c : data) {
        // Counted before the byte is interpreted. With a limit of N, byte N passes and byte N+1
        // latches m_exceeded. Tag text, attributes and character data all count.
        if (++m_count > m_limit) {
            m_exceeded = true;
            return false;
        }
        switch (m_state) {
        case State::Text:
            if (c == '<')
                m_state = State::TagStart;
            break;
        case State::TagStart:
            m_name.clear();
            m_emptyTag = false;
            m_endTag = c == '/';
            if (c == '!' || c == '?') {
                m_recent.assign(1, c);
                m_state = State::Markup;
            } else {
                m_inName = !m_endTag;
                if (m_inName)
                    m_name.push_back(c);
                m_state = State::Tag;
            }
            break;
        case State::Markup:
            // m_recent starts with '!' or '?' and grows to at most 9 characters, enough to be
            // compared with "!--" and "![CDATA[". "<?xml ...?>" matches neither and ends at its
            // '>'.
            if (m_recent.size() < 9)
                m_recent.push_back(c);
            if (m_recent == "!--") {
                m_recent.clear();
                m_state = State::Comment;
            } else if (m_recent == "![CDATA[") {
                m_recent.clear();
                m_state = State::CData;
            } else if (c == '>') {
                m_state = State::Text; // <?xml ...?>, or a declaration XMPP forbids anyway
            }
            break;
        case State::Comment:
        case State::CData:
            m_recent.push_back(c);
            // Only the last three characters are kept, which is enough to recognise "-->" or "]]>"
            // when the '>' arrives.
            if (m_recent.size() > 3)
                m_recent.erase(0, 1);
            if (c == '>' && endsWith(m_recent, m_state == State::Comment ? "-->" : "]]>", 3))
                m_state = State::Text;
            break;
        case State::Tag:
            // A '>' inside a quoted value therefore never ends the tag.
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_inName = false;
                m_state = State::Quoted;
            } else if (c == '>') {
                m_state = State::Text;
                tagEnded();
            } else {
                // In an end tag the name starts at the first character that is not a space, so "</
                // message>" is read as "message".
                if (m_endTag && m_name.empty() && !isSpace(c))
                    m_inName = true;
                if (isSpace(c) || c == '/')
                    m_inName = false;
                else if (m_inName && m_name.size() < kNameKept)
                    m_name.push_back(c);
                // Reset by every other character, so it is still true at '>' only when '/' came
                // directly before it, as in <br/> or <a x="y"/>.
                m_emptyTag = c == '/';
            }
            break;
        case State::Quoted:
            if (c == m_quote)
                m_state = State::Tag;
            break;
        }
    }
    return true;
}
