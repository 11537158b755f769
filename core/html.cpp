/*
 * Builds printable HTML pages as strings and sends them. Text reaches a page through appendEscaped
 * and style values through cssValueFilter; fillHoles picks between the two while it copies a
 * literal template. printPage joins a finished Css and Html with the shared frame style, and
 * writePrintPage sends the result under a policy that must stay in step with the markup printPage
 * emits.
 */
#include "core/html.h"

#include <cctype>

#include "core/text.h"

namespace qmk::html {

void appendEscaped(std::string& out, std::string_view s) {
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up are decoded as whole runes, so a valid character is copied intact. An
        // invalid sequence becomes one U+FFFD, and i moves on by the size the decoder reports.
        if (c >= 0x80) {
            DecodedRune r = decodeRune(s, i);
            if (r.valid)
                out.append(s.substr(i, r.size));
            else
                out.append("\xEF\xBF\xBD");
            i += r.size;
            continue;
        }
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&#34;"); break;
            case '\'': out.append("&#39;"); break;
            case '\0': out.append("\xEF\xBF\xBD"); break;
            default: out.push_back(static_cast<char>(c));
        }
        ++i;
    }
}

std::string htmlEscape(std::string_view s) {
    std::string out;
    appendEscaped(out, s);
    return out;
}

// Returns the value whole or the failsafe, never a trimmed version. Single characters are refused
// inside the loop; the two banned words can only be judged after it, once name is complete.
std::string cssValueFilter(std::string_view value) {
    if (!validUTF8(value)) return std::string(kCSSFailsafe);
    std::string name;  // ASCII letters, digits and _, lower-cased, so "-moz-binding" reads mozbinding
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7f) return std::string(kCSSFailsafe);
        switch (c) {
            case '"': case '\'': case '(': case ')': case '/': case ';': case '@': case '[': case '\\':
            case ']': case '`': case '{': case '}': case '<': case '>':
                return std::string(kCSSFailsafe);
            case '-':
                // "--" opens or closes an HTML comment and starts custom properties.
                if (i > 0 && value[i - 1] == '-') return std::string(kCSSFailsafe);
                break;
            default:
                // Skipped characters do not break up a word: "Expres-sion" still reads expression
                // here. The test below 0x80 keeps the locale-dependent isalnum away from UTF-8
                // bytes.
                if (c < 0x80 && (std::isalnum(c) || c == '_')) name.push_back(static_cast<char>(std::tolower(c)));
        }
    }
    if (name.find("expression") != std::string::npos || name.find("mozbinding") != std::string::npos)
        return std::string(kCSSFailsafe);
    return std::string(value);
}

namespace detail {

void fillHoles(std::string& out, std::string_view tmpl, const std::string_view* values, std::size_t count,
               bool css) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        // Only the template is scanned, so a value that itself holds {} opens no new hole. A brace
        // not followed at once by its partner is copied, as the one after @page is. Testing next
        // against count keeps values[next] in range.
        if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && next < count) {
            if (css)
                out.append(cssValueFilter(values[next]));
            else
                appendEscaped(out, values[next]);
            ++next;
            // Steps onto the closing brace; the loop's own step then passes it.
            ++i;
            continue;
        }
        out.push_back(tmpl[i]);
    }
}

}  // namespace detail

PageSetup pageSetupOf(const AppSettings& settings) {
    return PageSetup{settings.printPageSize, settings.printOrientation, settings.printMarginMM};
}

Css pageRule(const PageSetup& setup) {
    Css css;
    // A4, portrait and 12 give @page{size:A4 portrait;margin:12mm}. A refused size becomes the
    // failsafe word, which voids the size declaration but leaves the margin in force.
    css.fill("@page{size:{} {};margin:{}mm}", setup.size, setup.orientation, formatFloatV(setup.marginMM));
    return css;
}

namespace {

constexpr Markup kFrameStyle =
    "*{box-sizing:border-box}"
    "html,body{margin:0;padding:0}"
    "body{background:#e9edf2;color:#1f2a37;-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "h1,h2,h3{color:#0d274c}"
    ".qm-bar{position:sticky;top:0;z-index:5;display:flex;justify-content:flex-end;padding:10px 18px;"
    "background:#0d274c;box-shadow:0 2px 6px rgba(0,0,0,.2)}"
    ".qm-bar button{font:600 13px Arial,Helvetica,sans-serif;color:#0d274c;background:#fff;border:0;"
    "border-radius:6px;padding:8px 18px;cursor:pointer}"
    ".qm-bar button:hover{background:#f3e3bb}"
    ".qm-sheet{position:relative;background:#fff;margin:22px auto;border:1px solid #c7cfda;width:100%}"
    ".qm-head{display:flex;align-items:center;gap:16px;border-bottom:3px solid #d6a73a;padding-bottom:12px;"
    "margin-bottom:20px}"
    ".qm-head h1{margin:0;font-size:24px;letter-spacing:.4px}"
    ".qm-logo{width:64px;height:64px;object-fit:contain;flex:none}"
    ".qm-addr,.qm-contact{font-size:12px;color:#4a5565;margin-top:3px}"
    ".qm-foot{font:10px Arial,Helvetica,sans-serif;color:#6b7280;text-align:center;border-top:1px solid #e1e5eb;"
    "padding-top:6px;margin-top:28px}"
    "@media print{body{background:#fff}.qm-bar{display:none}"
    ".qm-sheet{border:0;margin:0;width:auto;max-width:none;box-shadow:none}}";

}  // namespace

std::string printPage(std::string_view title, const Css& style, const Html& body) {
    Html page;
    page.fill(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>{}</title><style>",
        title);
    std::string out = page.str();
    out.append(kFrameStyle.view());
    // Appended without HTML escaping, since entities are not decoded inside a style element. It
    // follows the frame style, so a page's rule wins over a frame rule of equal specificity.
    out.append(style.str());
    // The onclick text must match the hash in writePrintPage's policy byte for byte; after any
    // change to it the browser would refuse to run the button.
    out.append(
        "</style></head><body><div class=\"qm-bar\"><button type=\"button\" onclick=\"window.print()\">"
        "Print / Save PDF</button></div>");
    out.append(body.str());
    out.append("</body></html>");
    return out;
}

Html logo(const Company& company) {
    Html h;
    h.fill("<img class=\"qm-logo\" src=\"/assets/logo.png\" alt=\"{}\">", company.name);
    return h;
}

Html letterhead(const Company& company, bool showLogo) {
    Html h;
    h << "<header class=\"qm-head\">";
    if (showLogo) h << logo(company);
    h.fill("<div class=\"qm-co\"><h1>{}</h1>", company.name);
    if (!company.address.empty()) h.fill("<div class=\"qm-addr\">{}</div>", company.address);
    bool any = false;
    for (const std::string* part : {&company.phone, &company.email, &company.website}) {
        if (part->empty()) continue;
        // The first part that is not empty opens the div, and later ones get a separator. Without
        // a phone, the e-mail opens it; with all three empty no div is written, hence the test on
        // any after the loop.
        h << (any ? Markup(" &nbsp;|&nbsp; ") : Markup("<div class=\"qm-contact\">"));
        h.text(*part);
        any = true;
    }
    if (any) h << "</div>";
    h << "</div></header>";
    return h;
}

Html footer(const Html& content) {
    Html h;
    h << "<footer class=\"qm-foot\">" << content << "</footer>";
    return h;
}

void writePrintPage(http::Response& res, std::string page) {
    // A hash applies to an event handler attribute only with 'unsafe-hashes'. The style element
    // printPage writes needs 'unsafe-inline', and the logo under /assets needs 'self' for images.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; "
                   "script-src 'unsafe-hashes' 'sha256-MguIPR6qNR8D3B+eAlK+bIRTZe8t3wkOY4B/56Me9FU='; "  // window.print()
                   "style-src 'unsafe-inline'; img-src 'self' data: blob:; base-uri 'none'; form-action 'none'; "
                   "frame-ancestors 'self'");
    res.set_content(std::move(page), "text/html; charset=utf-8");
}

}  // namespace qmk::html
