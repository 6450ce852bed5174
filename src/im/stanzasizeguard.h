// Watches the XML a messaging server sends, ahead of the library's parser,
// and says when one stanza (a child of the stream's root) grows beyond a
// limit: the parser itself would keep the whole of it in memory, however large.
// It follows just enough of XML to know where each stanza begins and ends.
#pragma once

#include <cstddef>
#include <string>

class StanzaSizeGuard
{
public:
    // Nothing the client is sent comes near it: a message body, a picture's
    // address, a room's history item. Larger than this, the server is broken
    // or hostile.
    static constexpr std::size_t kStanzaLimitBytes = 1024 * 1024;

    explicit StanzaSizeGuard(std::size_t limit = kStanzaLimitBytes) : m_limit(limit) {}

    // False once the data (read so far, this piece included) holds a stanza,
    // or text between stanzas, longer than the limit; stays false.
    bool take(const std::string &data);
    bool exceeded() const { return m_exceeded; }

private:
    enum class State {
        Text,     // character data
        TagStart, // after '<'
        Markup,   // "<!" or "<?": a declaration, comment or processing instruction
        Comment,  // inside "<!--"
        CData,    // inside "<![CDATA["
        Tag,      // inside a start or end tag, outside quotes
        Quoted,   // inside an attribute value
    };
    void tagEnded();

    std::size_t m_limit;
    State m_state = State::Text;
    char m_quote = 0;
    bool m_endTag = false;
    bool m_emptyTag = false; // the tag's last character was '/'
    std::string m_name;      // of the tag being read, up to a bounded length
    bool m_inName = false;
    std::string m_recent;    // the last few characters of a comment or CDATA section
    int m_depth = 0;         // 1 inside the stream's root
    std::size_t m_count = 0; // bytes of the current stanza, or between stanzas
    bool m_exceeded = false;
};
