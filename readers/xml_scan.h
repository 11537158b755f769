// A forward walk over XML markup that builds nothing: the readers use it to
// find the elements they want in parts too large to hold as a tree, and to
// pull the character data out of Office parts.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace qmk::xml {

enum class Kind {
    StartTag,  // <a ...>
    EmptyTag,  // <a .../>
    EndTag,    // </a>
    Text,      // character data between tags, entities not yet decoded
    CData,     // the inside of <![CDATA[...]]>
    End,       // the data ended with every element closed
    Error,     // malformed markup, a mismatched end tag, or the data ended inside an element
    NeedMore,  // the buffer ends inside a token and more data was promised
};

struct Token {
    Kind kind = Kind::End;
    std::string_view name;  // tag name as written, prefix included
    std::string_view text;  // Text and CData content; for tags the whole tag
    std::size_t begin = 0;  // offset of the token in the document
    std::size_t end = 0;    // offset just past it
};

// Views in a token point into the buffer and last until the next call.
class Scanner {
public:
    // `final` false: more data may follow; a token cut by the end of the
    // buffer then gives NeedMore and is read again after refill.
    explicit Scanner(std::string_view doc, bool final = true) : doc_(doc), final_(final) {}
    Token next();
    std::size_t depth() const { return open_.size(); }
    // Where the unread data begins in the current buffer.
    std::size_t offset() const { return pos_; }
    // Goes on over a buffer that starts with the unread data.
    void refill(std::string_view doc, bool final) {
        doc_ = doc;
        pos_ = 0;
        final_ = final;
    }

private:
    Token step(bool& skipped);
    Token error();
    Token incomplete();
    std::string_view doc_;
    std::size_t pos_ = 0;
    bool final_ = true;
    bool failed_ = false;
    std::vector<std::string> open_;
};

// The part of a name after its namespace prefix.
std::string_view localName(std::string_view name);

// The raw value of the first attribute with that local name in a start or
// empty tag the scanner returned; nullopt when there is none.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view local);

// Appends the text with the five named entities and character references
// decoded and line ends made "\n"; false on an unknown or broken reference.
bool decodeText(std::string_view raw, std::string& out);

}  // namespace qmk::xml
