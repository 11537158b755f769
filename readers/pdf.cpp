// The text of a PDF as its pages show it, and its page count. qpdf reads the
// structure (cross-references, object streams, filters, content tokens); the
// fonts' maps turn shown codes into characters (readers/pdf_fonts.cpp), and
// the glyphs' positions give the spaces and the lines. Only page content and
// the forms it draws are read: fonts, images and metadata never reach the
// text.
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "core/text.h"
#include "platform/files.h"
#include "readers/limits.h"
#include "readers/pdf_fonts.h"
#include "readers/readers.h"

namespace qmk {

namespace {

using pdf::Budget;
using pdf::Font;

// An object stream is a container of small objects; one that inflates past
// this is damaged or hostile, and qpdf would hold all of it at once.
constexpr std::size_t kObjectStreamBytes = 16u << 20;
constexpr int kFormDepth = 12;
constexpr std::size_t kStateDepth = 256;
constexpr std::size_t kInheritDepth = 64;
// Runs of one page: a page of a million one-character lines is not a bill.
constexpr std::size_t kMaxRuns = 1u << 20;

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This matrix, then m.
    Matrix operator*(const Matrix& m) const {
        return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
};

// Characters in one line of text with nothing wider than a space between.
struct Run {
    double x0, x1, y, size;
    std::string text;
};

struct TextState {
    std::shared_ptr<Font> font;
    double size = 0, charSpace = 0, wordSpace = 0, scale = 1, leading = 0, rise = 0;
};

struct GraphicsState {
    Matrix ctm;
    TextState text;
};

// A gap between glyphs wider than this share of the font size is a space.
constexpr double kSpaceGap = 0.12;

class PageReader {
public:
    PageReader(Budget& budget, std::map<QPDFObjGen, std::shared_ptr<Font>>& fonts, std::size_t textLeft)
        : budget_(budget), fonts_(fonts), textLeft_(textLeft) {}

    void read(std::string_view content, QPDFObjectHandle resources, int depth);
    std::vector<Run> runs;

private:
    void op(std::string_view name, QPDFObjectHandle resources, int depth);
    void show(std::string_view bytes);
    void addGlyph(std::string_view text, double x0, double y0, double x1, double y1, const Matrix& trm);
    void nextLine(double tx, double ty) {
        lineMatrix_ = Matrix{1, 0, 0, 1, tx, ty} * lineMatrix_;
        textMatrix_ = lineMatrix_;
    }
    double num(std::size_t i) const;
    std::shared_ptr<Font> font(QPDFObjectHandle resources, const std::string& name);
    void drawForm(QPDFObjectHandle resources, const std::string& name, int depth);

    Budget& budget_;
    std::map<QPDFObjGen, std::shared_ptr<Font>>& fonts_;
    GraphicsState state_;
    std::vector<GraphicsState> saved_;
    std::size_t unsavedPushes_ = 0;
    Matrix textMatrix_, lineMatrix_;
    std::vector<QPDFTokenizer::Token> operands_;
    std::vector<QPDFTokenizer::Token> array_;  // the last array operand (TJ's)
    std::set<QPDFObjGen> formsOpen_;
    std::size_t textLeft_;  // characters' bytes this page may still add
    // Marked content open now, and the span whose /ActualText stands for
    // the glyphs drawn inside it: Writer and Chromium draw a Devanagari
    // cluster in visual order (the vowel sign ि first) or as glyphs their
    // maps leave unnamed, and give its text this way.
    std::size_t marks_ = 0;
    struct ActualText {
        std::size_t mark = 0;
        std::string text;
        bool drawn = false;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        Matrix trm;
    };
    std::optional<ActualText> actual_;
};

double PageReader::num(std::size_t i) const {
    // Operands count from the operator back: num(0) is the last.
    if (i >= operands_.size()) return 0;
    const auto& t = operands_[operands_.size() - 1 - i];
    if (t.getType() != QPDFTokenizer::tt_integer && t.getType() != QPDFTokenizer::tt_real) return 0;
    const std::string& v = t.getValue();
    double out = 0;
    const char* begin = v.data() + (v.starts_with('+') ? 1 : 0);
    std::from_chars(begin, v.data() + v.size(), out);
    return std::isfinite(out) ? out : 0;
}

std::shared_ptr<Font> PageReader::font(QPDFObjectHandle resources, const std::string& name) {
    QPDFObjectHandle dict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    QPDFObjectHandle f = dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
    if (!f.isIndirect()) return pdf::loadFont(f, budget_);
    auto& cached = fonts_[f.getObjGen()];
    if (!cached) cached = pdf::loadFont(f, budget_);
    return cached;
}

void PageReader::drawForm(QPDFObjectHandle resources, const std::string& name, int depth) {
    QPDFObjectHandle dict = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    QPDFObjectHandle form = dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
    if (!form.isStream() || depth >= kFormDepth) return;
    QPDFObjectHandle formDict = form.getDict();
    if (formDict.getKey("/Subtype").isName() == false || formDict.getKey("/Subtype").getName() != "/Form") return;
    // A form that draws itself, however indirectly, is drawn once.
    if (!formsOpen_.insert(form.getObjGen()).second) return;
    const GraphicsState outer = state_;
    QPDFObjectHandle m = formDict.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
        double v[6];
        for (int i = 0; i < 6; ++i) {
            QPDFObjectHandle item = m.getArrayItem(i);
            v[i] = item.isNumber() ? item.getNumericValue() : (i == 0 || i == 3);
        }
        state_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]} * state_.ctm;
    }
    QPDFObjectHandle own = formDict.getKey("/Resources");
    const Matrix tm = textMatrix_, lm = lineMatrix_;
    const std::size_t savedDepth = saved_.size();
    read(pdf::decodeStream(form, budget_), own.isDictionary() ? own : resources, depth + 1);
    saved_.resize(std::min(saved_.size(), savedDepth));
    state_ = outer;
    textMatrix_ = tm;
    lineMatrix_ = lm;
    formsOpen_.erase(form.getObjGen());
}

void PageReader::addGlyph(std::string_view text, double x0, double y0, double x1, double y1, const Matrix& trm) {
    // A space is where the next glyph lands, not the space character: a
    // producer may draw one and take its width back (Ghostscript's Tw).
    if (text.find_first_not_of(' ') == std::string_view::npos) return;
    // Lines run along the glyphs' baseline: turn rotated text upright.
    auto upright = [&](double& x, double& y) {
        const double px = x, py = y;
        if (std::abs(trm.a) >= std::abs(trm.b)) {
            if (trm.a < 0) x = -px, y = -py;
        } else if (trm.b > 0) {
            x = py, y = -px;
        } else {
            x = -py, y = px;
        }
    };
    upright(x0, y0);
    upright(x1, y1);
    // Positions past any page (a matrix of huge numbers) are nowhere; they
    // would also break the ordering of the lines.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    double size = std::hypot(trm.c, trm.d);
    if (!(size > 0) || !std::isfinite(size)) size = 1;
    if (text.size() > textLeft_) {
        textLeft_ = 0;
        return;
    }
    textLeft_ -= text.size();
    if (!runs.empty()) {
        Run& r = runs.back();
        const double gap = x0 - r.x1;
        const double small = std::min(size, r.size);
        if (std::abs(y0 - r.y) < 0.3 * small && gap > -0.5 * small && gap < kSpaceGap * small) {
            r.text += text;
            // A mark drawn back over the glyph before it (a vowel sign of
            // no width, put in place by a kerning step) leaves the run's
            // end where it was, so the next glyph of the word joins it.
            r.x1 = std::max(r.x1, x1);
            return;
        }
    }
    if (runs.size() < kMaxRuns) runs.push_back({x0, x1, y0, size, std::string(text)});
}

void PageReader::show(std::string_view bytes) {
    const TextState& ts = state_.text;
    if (!ts.font) return;
    const Matrix glyphSpace{ts.size * ts.scale, 0, 0, ts.size, 0, ts.rise};
    ts.font->show(bytes, [&](const pdf::Glyph& g) {
        const Matrix trm = glyphSpace * textMatrix_ * state_.ctm;
        const double tx = (g.width / 1000 * ts.size + ts.charSpace + (g.wordSpace ? ts.wordSpace : 0)) * ts.scale;
        const Matrix next = Matrix{1, 0, 0, 1, tx, 0} * textMatrix_;
        // The glyph ends at its width; character and word spacing are a gap
        // after it (Ghostscript sets word spaces that way).
        const Matrix end = glyphSpace * Matrix{1, 0, 0, 1, g.width / 1000 * ts.size * ts.scale, 0} * textMatrix_ * state_.ctm;
        if (actual_) {
            // The span's text goes where its first glyph stands, once.
            if (!actual_->drawn) {
                actual_->x0 = actual_->x1 = trm.e, actual_->y0 = actual_->y1 = trm.f, actual_->trm = trm;
                actual_->drawn = true;
            }
            // It ends at the glyph reaching farthest along the line: a mark
            // placed back under the letter before it ends nothing.
            const auto along = [&](double x, double y) {
                return (x - actual_->x0) * actual_->trm.a + (y - actual_->y0) * actual_->trm.b;
            };
            if (along(end.e, end.f) > along(actual_->x1, actual_->y1)) actual_->x1 = end.e, actual_->y1 = end.f;
        } else {
            addGlyph(g.text, trm.e, trm.f, end.e, end.f, trm);
        }
        textMatrix_ = next;
    });
}

void PageReader::op(std::string_view name, QPDFObjectHandle resources, int depth) {
    auto str = [&](std::size_t i) -> std::string_view {
        if (i >= operands_.size()) return {};
        const auto& t = operands_[operands_.size() - 1 - i];
        return t.getType() == QPDFTokenizer::tt_string ? std::string_view(t.getValue()) : std::string_view();
    };
    TextState& ts = state_.text;
    if (name == "Tj") {
        show(str(0));
    } else if (name == "TJ") {
        for (const auto& item : array_) {
            if (item.getType() == QPDFTokenizer::tt_string) {
                show(item.getValue());
            } else if (item.getType() == QPDFTokenizer::tt_integer || item.getType() == QPDFTokenizer::tt_real) {
                double n = 0;
                std::from_chars(item.getValue().data(), item.getValue().data() + item.getValue().size(), n);
                if (std::isfinite(n)) textMatrix_ = Matrix{1, 0, 0, 1, -n / 1000 * ts.size * ts.scale, 0} * textMatrix_;
            }
        }
    } else if (name == "Td") {
        nextLine(num(1), num(0));
    } else if (name == "TD") {
        ts.leading = -num(0);
        nextLine(num(1), num(0));
    } else if (name == "Tm") {
        lineMatrix_ = textMatrix_ = Matrix{num(5), num(4), num(3), num(2), num(1), num(0)};
    } else if (name == "T*") {
        nextLine(0, -ts.leading);
    } else if (name == "'") {
        nextLine(0, -ts.leading);
        show(str(0));
    } else if (name == "\"") {
        ts.wordSpace = num(2);
        ts.charSpace = num(1);
        nextLine(0, -ts.leading);
        show(str(0));
    } else if (name == "BT") {
        textMatrix_ = lineMatrix_ = Matrix{};
    } else if (name == "Tf") {
        ts.size = num(0);
        if (operands_.size() >= 2 && operands_[operands_.size() - 2].getType() == QPDFTokenizer::tt_name)
            ts.font = font(resources, operands_[operands_.size() - 2].getValue());
    } else if (name == "Tc") {
        ts.charSpace = num(0);
    } else if (name == "Tw") {
        ts.wordSpace = num(0);
    } else if (name == "Tz") {
        ts.scale = num(0) / 100;
    } else if (name == "TL") {
        ts.leading = num(0);
    } else if (name == "Ts") {
        ts.rise = num(0);
    } else if (name == "cm") {
        state_.ctm = Matrix{num(5), num(4), num(3), num(2), num(1), num(0)} * state_.ctm;
    } else if (name == "q") {
        if (saved_.size() < kStateDepth) saved_.push_back(state_);
        else ++unsavedPushes_;
    } else if (name == "Q") {
        if (unsavedPushes_ > 0) {
            --unsavedPushes_;
        } else if (!saved_.empty()) {
            state_ = std::move(saved_.back());
            saved_.pop_back();
        }
    } else if (name == "BMC" || name == "BDC") {
        ++marks_;
        if (name == "BDC" && !actual_) {
            for (std::size_t i = 0; i + 1 < operands_.size(); ++i)
                if (operands_[i].getType() == QPDFTokenizer::tt_name && operands_[i].getValue() == "/ActualText" &&
                    operands_[i + 1].getType() == QPDFTokenizer::tt_string) {
                    actual_ = ActualText{marks_, pdf::textString(operands_[i + 1].getValue())};
                    break;
                }
        }
    } else if (name == "EMC") {
        if (actual_ && actual_->mark == marks_) {
            const ActualText span = std::move(*actual_);
            actual_.reset();
            if (span.drawn) addGlyph(span.text, span.x0, span.y0, span.x1, span.y1, span.trm);
        }
        if (marks_ > 0) --marks_;
    } else if (name == "Do") {
        if (!operands_.empty() && operands_.back().getType() == QPDFTokenizer::tt_name)
            drawForm(resources, operands_.back().getValue(), depth);
    }
}

void PageReader::read(std::string_view content, QPDFObjectHandle resources, int depth) {
    if (content.empty()) return;
    auto input = std::make_shared<BufferInputSource>("content", std::string(content));
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    int arrayDepth = 0;
    operands_.clear();
    array_.clear();
    for (;;) {
        const qpdf_offset_t before = input->tell();
        QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true);
        const auto type = t.getType();
        if (type == QPDFTokenizer::tt_eof) break;
        if (input->tell() <= before) break;  // no progress: nothing more can be read
        if (type == QPDFTokenizer::tt_array_open) {
            if (arrayDepth++ == 0) array_.clear();
            continue;
        }
        if (type == QPDFTokenizer::tt_array_close) {
            if (arrayDepth > 0) --arrayDepth;
            continue;
        }
        if (arrayDepth > 0) {
            if (arrayDepth == 1 && array_.size() < (1u << 20)) array_.push_back(std::move(t));
            continue;
        }
        if (type != QPDFTokenizer::tt_word) {
            if (operands_.size() < 64) operands_.push_back(std::move(t));
            continue;
        }
        const std::string& word = t.getValue();
        if (word == "ID") {
            // Inline image data runs to EI; it is never text.
            char skip;
            input->read(&skip, 1);
            tokenizer.expectInlineImage(input);
            tokenizer.readToken(input, "content", true);
        } else {
            op(word, resources, depth);
        }
        operands_.clear();
        array_.clear();
    }
}

QPDFObjectHandle inherited(QPDFObjectHandle page, const std::string& key) {
    QPDFObjectHandle node = page;
    for (std::size_t i = 0; i < kInheritDepth && node.isDictionary(); ++i) {
        QPDFObjectHandle value = node.getKey(key);
        if (!value.isNull()) return value;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

std::string pageContent(QPDFObjectHandle page, Budget& budget) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) return pdf::decodeStream(contents, budget);
    std::string out;
    if (contents.isArray())
        for (int i = 0; i < contents.getArrayNItems(); ++i) {
            out += pdf::decodeStream(contents.getArrayItem(i), budget);
            out.push_back('\n');
        }
    return out;
}

// Code points that are no text: controls, U+FFFD for a code no map knew, and
// private-use symbols.
bool notText(std::uint32_t cp) {
    return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp < 0xA0) || cp == 0xFFFD || (cp >= 0xE000 && cp < 0xF900);
}

// Decodes the next code point of valid UTF-8 (the fonts only make that).
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - i);
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

// A page's runs as lines, top to bottom and left to right. Characters no
// map names are left out, never the readable text around them: a Hindi
// page keeps its English lines and the words its fonts do name.
std::string layout(std::vector<Run>& runs) {
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.y > b.y; });
    std::string page;
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i + 1;
        while (j < runs.size() && runs[i].y - runs[j].y < 0.5 * std::min(runs[i].size, runs[j].size)) ++j;
        std::stable_sort(runs.begin() + i, runs.begin() + j, [](const Run& a, const Run& b) { return a.x0 < b.x0; });
        std::string line;
        const Run* prev = nullptr;
        for (std::size_t k = i; k < j; ++k) {
            const Run& r = runs[k];
            // Text drawn twice over itself (a bold made by overprinting) is read once.
            if (prev && r.text == prev->text && std::abs(r.x0 - prev->x0) < 0.2 * r.size) continue;
            if (prev && r.x0 - prev->x1 > 0.1 * std::min(r.size, prev->size)) line.push_back(' ');
            line += r.text;
            prev = &r;
        }
        std::string clean;
        bool space = false;
        for (char c : line) {
            if (c == ' ' || c == '\t') {
                space = !clean.empty();
                continue;
            }
            if (space) clean.push_back(' ');
            space = false;
            clean.push_back(c);
        }
        if (!clean.empty()) page += clean + "\n";
        i = j;
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < page.size();)
        if (notText(nextCodePoint(page, i))) ++bad;
    if (bad == 0) return page;
    // Each line without them, blanks closed up; a line of nothing else goes.
    std::string kept, line;
    for (std::size_t i = 0; i < page.size();) {
        const std::size_t start = i;
        const std::uint32_t cp = nextCodePoint(page, i);
        if (cp == '\n') {
            if (!trimSpace(line).empty()) kept.append(trimSpace(line)).push_back('\n');
            line.clear();
        } else if (!notText(cp) && !(cp == ' ' && (line.empty() || line.back() == ' '))) {
            line.append(page, start, i - start);
        }
    }
    return kept;
}

// qpdf holds an object stream whole once it reads an object from it; one
// that inflates past its cap makes the file unreadable here.
bool objectStreamsFit(QPDF& doc, Budget& budget) {
    std::set<int> streams;
    for (const auto& [og, entry] : doc.getXRefTable())
        if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
    for (int n : streams) {
        QPDFObjectHandle s = doc.getObjectByID(n, 0);
        Budget one{kObjectStreamBytes + 1, budget.left};
        const std::size_t size = pdf::decodeStream(s, one).size();
        if (size > kObjectStreamBytes) return false;
        budget.left = one.left;
    }
    return true;
}

bool open(QPDF& doc, std::string_view data, Budget& budget) {
    doc.setSuppressWarnings(true);
    doc.processMemoryFile("document", data.data(), data.size());
    return objectStreamsFit(doc, budget);
}

bool fileExtensionIs(const std::string& path, std::string_view ext) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return equalFoldASCII(std::string_view(path).substr(dot), ext);
}

// The whole of a regular file, or nothing. A folder, a file that cannot be
// read or one that shrinks while it is read is a failure, never an
// exception: the stream library throws from a read error of a folder.
std::optional<std::string> readRegularFile(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = platform::fsPath(path);
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return std::nullopt;
    try {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad() || data.size() < size) return std::nullopt;
        return data;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The filled fields of a form, one "name: value" line each: a field's value
// is no page's content, and a form filled in a reader keeps it only there.
// The field tree is walked to a bounded depth, each field once.
void formFields(QPDFObjectHandle field, const std::string& parent, std::set<QPDFObjGen>& seen, int depth,
                std::string& out) {
    if (!field.isDictionary() || depth > 32 || out.size() > (1u << 20)) return;
    if (field.isIndirect() && !seen.insert(field.getObjGen()).second) return;
    QPDFObjectHandle t = field.getKey("/T");
    const std::string part(t.isString() ? trimSpace(pdf::textString(t.getStringValue())) : "");
    const std::string name = parent.empty() ? part : part.empty() ? parent : parent + "." + part;
    QPDFObjectHandle v = field.getKey("/V");
    if (v.isString()) {
        const std::string text(trimSpace(pdf::textString(v.getStringValue())));
        if (!text.empty()) out += (name.empty() ? text : name + ": " + text) + "\n";
    }
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (kids.isArray())
        for (int i = 0; i < kids.getArrayNItems() && i < 10000; ++i)
            formFields(kids.getArrayItem(i), name, seen, depth + 1, out);
}

std::string formFields(QPDF& doc) {
    std::string out;
    QPDFObjectHandle form = doc.getRoot().getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (!fields.isArray()) return out;
    std::set<QPDFObjGen> seen;
    for (int i = 0; i < fields.getArrayNItems() && i < 10000; ++i) formFields(fields.getArrayItem(i), "", seen, 0, out);
    return out;
}

}  // namespace

std::string extractPDFText(std::string_view pdf) { return detail::extractPDFText(pdf, {}); }

std::string detail::extractPDFText(std::string_view data, const PDFLimits& limits) {
    std::string text;
    // qpdf throws on what it cannot read; the pages read before are kept.
    try {
        QPDF doc;
        Budget budget{limits.streamBytes, limits.totalBytes};
        if (!open(doc, data, budget)) return {};
        std::map<QPDFObjGen, std::shared_ptr<Font>> fonts;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(doc).getAllPages()) {
            if (budget.left == 0 || text.size() >= limits.textBytes) break;
            try {
                QPDFObjectHandle pageObject = page.getObjectHandle();
                PageReader reader(budget, fonts, limits.textBytes - text.size());
                reader.read(pageContent(pageObject, budget), inherited(pageObject, "/Resources"), 0);
                text += layout(reader.runs);
            } catch (...) {
            }
        }
        try {
            if (text.size() < limits.textBytes) text += formFields(doc);
        } catch (...) {
        }
    } catch (...) {
    }
    if (text.size() > limits.textBytes) {
        // Whole lines only, so the text still ends with a line break.
        const std::size_t nl = text.rfind('\n', limits.textBytes - 1);
        text.resize(nl == std::string::npos ? 0 : nl + 1);
    }
    return text;
}

int detail::countPDFPages(std::string_view data) {
    try {
        QPDF doc;
        Budget budget{kPDFMaxStreamBytes, kPDFMaxInflatedBytes};
        if (!open(doc, data, budget)) return 0;
        return static_cast<int>(QPDFPageDocumentHelper(doc).getAllPages().size());
    } catch (...) {
        return 0;
    }
}

int countPDFPages(const std::string& path) {
    if (!fileExtensionIs(path, ".pdf")) return 0;
    auto data = readRegularFile(path);
    return data ? detail::countPDFPages(*data) : 0;
}

}  // namespace qmk
