// Printed pages: escaping, the page frame with its @page rule, and the
// company letterhead and footer that every printable page shares.
//
// Pages are written with typed builders instead of string concatenation:
// only string literals become markup or style, and every other value is
// escaped for the place it lands in (HTML text and attributes, or a CSS
// value), the way a contextual template engine escapes its holes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/http.h"
#include "core/shared_records.h"

namespace qmk::html {

// Text for HTML text or a quoted attribute: & < > " ' become entities, NUL
// and invalid UTF-8 bytes become U+FFFD.
std::string htmlEscape(std::string_view s);
void appendEscaped(std::string& out, std::string_view s);

// What an unsafe CSS value is replaced with: a word no property accepts,
// so the browser drops the one declaration and nothing else.
inline constexpr std::string_view kCSSFailsafe = "ZgotmplZ";

// A value for one CSS declaration: returned unchanged when it cannot end
// the declaration, the rule or the style element, or reach out for a URL or
// script: no quotes, parentheses, slashes, backslashes (so no CSS escapes
// either), ; @ [ ] ` { } < >, control characters, invalid UTF-8, "--", and
// no "expression" or "mozbinding" among its name characters. Otherwise
// kCSSFailsafe.
std::string cssValueFilter(std::string_view value);

// Markup or style written by the program itself. Only string literals
// convert to it, so a record's text can never be appended unescaped.
class Markup {
public:
    template <std::size_t N>
    consteval Markup(const char (&s)[N]) : s_(s, N - 1) {}
    std::string_view view() const { return s_; }

private:
    std::string_view s_;
};

namespace detail {
consteval std::size_t countHoles(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '{' && s[i + 1] == '}') ++n, ++i;
    return n;
}
void fillHoles(std::string& out, std::string_view tmpl, const std::string_view* values, std::size_t count,
               bool css);
}  // namespace detail

// A literal with "{}" holes, checked at compile time against the number of
// values given.
template <std::size_t Holes>
class Template {
public:
    template <std::size_t N>
    consteval Template(const char (&s)[N]) : s_(s, N - 1) {
        if (detail::countHoles(s_) != Holes) throw "template holes do not match the values given";
    }
    std::string_view view() const { return s_; }

private:
    std::string_view s_;
};

template <class... A>
using TemplateFor = Template<sizeof...(A)>;

// HTML body content.
class Html {
public:
    Html& operator<<(Markup m) {
        out_.append(m.view());
        return *this;
    }
    Html& operator<<(const Html& other) {
        out_.append(other.out_);
        return *this;
    }
    Html& text(std::string_view s) {
        appendEscaped(out_, s);
        return *this;
    }
    // The literal with each "{}" replaced by the next value, escaped.
    template <class... A>
    Html& fill(std::type_identity_t<TemplateFor<A...>> tmpl, const A&... values) {
        const std::string_view vs[] = {std::string_view(values)..., {}};
        detail::fillHoles(out_, tmpl.view(), vs, sizeof...(A), false);
        return *this;
    }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// Style sheet content.
class Css {
public:
    Css& operator<<(Markup m) {
        out_.append(m.view());
        return *this;
    }
    Css& operator<<(const Css& other) {
        out_.append(other.out_);
        return *this;
    }
    // The literal with each "{}" replaced by the next value after cssValueFilter.
    template <class... A>
    Css& fill(std::type_identity_t<TemplateFor<A...>> tmpl, const A&... values) {
        const std::string_view vs[] = {std::string_view(values)..., {}};
        detail::fillHoles(out_, tmpl.view(), vs, sizeof...(A), true);
        return *this;
    }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// Paper of a printed page.
struct PageSetup {
    std::string size = "A4";
    std::string orientation = "portrait";
    double marginMM = 12;
};
// The paper the settings record asks for, as stored.
PageSetup pageSetupOf(const AppSettings& settings);

// "@page{size:<size> <orientation>;margin:<margin>mm}"; each value passes the
// CSS value filter, the margin in its shortest form.
Css pageRule(const PageSetup& setup);

// A whole printed page: the document head with the title and the frame's
// style followed by `style`, a screen-only bar with the "Print / Save PDF"
// button, then `body`. Pages put their sheet in an element of class
// "qm-sheet", which has a thin border on screen only.
std::string printPage(std::string_view title, const Css& style, const Html& body);

// Sends a printed page. It runs nothing but its print button's handler
// (by its hash), takes styles from itself and images from this program,
// and sends nothing anywhere: a value that slipped past the escaping could
// still do no harm.
void writePrintPage(http::Response& res, std::string page);

// The company block of letters: logo (/assets/logo.png) when `showLogo`,
// the name as heading, the address and a line with phone, e-mail and
// website, over a gold rule.
Html letterhead(const Company& company, bool showLogo);

// The logo element alone, for pages that lay out their own company block.
Html logo(const Company& company);

// The footer line of a sheet.
Html footer(const Html& content);

}  // namespace qmk::html
