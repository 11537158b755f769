// A forward walk over XML markup that builds nothing: the readers use it to
// find the elements they want in parts too large to hold as a tree, and to
// pull the character data out of Office parts.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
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
};

struct Token {
    Kind kind = Kind::End;
    std::string_view name;  // tag name as written, prefix included
    std::string_view text;  // Text and CData content; for tags the whole tag
    std::size_t begin = 0;  // offset of the token in the document
    std::size_t end = 0;    // offset just past it
};

class Scanner {
public:
    explicit Scanner(std::string_view doc) : doc_(doc) {}
    Token next();
    std::size_t depth() const { return open_.size(); }

private:
    Token step(bool& skipped);
    Token error();
    std::string_view doc_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::vector<std::string_view> open_;
};

// The part of a name after its namespace prefix.
std::string_view localName(std::string_view name);

// Appends the text with the five named entities and character references
// decoded and line ends made "\n"; false on an unknown or broken reference.
bool decodeText(std::string_view raw, std::string& out);

}  // namespace qmk::xml
