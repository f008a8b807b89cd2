// Icon SVG from third-party libraries goes into the help page as markup: keep it to drawing.
#include <string>

#include "node_help.h"

namespace hl::korvel_sdk::impl {

namespace {

// The colon counts as a name character so that a prefixed name such as xlink:href is read as one
// name.
bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == ':' || c == '.';
}

// Changes ASCII letters only and keeps the length, so an offset found in the lowered text is also
// valid in the original.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Elements dropped with everything inside them.
bool droppedElement(const std::string& name) {
    return name == "script" || name == "foreignobject" || name == "iframe" ||
           name == "object" || name == "embed" || name == "handler" || name == "listener";
}

// An animation that sets an event attribute or a link is as good as a script.
bool unsafeAnimation(const std::string& name, const std::string& value) {
    // Expects the attribute name in lower case, so the caller lowers it first.
    if (name != "attributename") return false;
    // The value onclick matches by its first two letters, and xlink:href matches by the href
    // inside it.
    const std::string v = lower(value);
    return v.rfind("on", 0) == 0 || v.find("href") != std::string::npos;
}

bool unsafeAttribute(const std::string& name, const std::string& value) {
    // The length test lets an attribute named just "on" through.
    if (name.size() > 2 && name[0] == 'o' && name[1] == 'n') return true;  // event handlers
    // The last three names belong to animations, which can write a link value into their target,
    // so they get the same test as a link.
    if (name == "href" || name == "xlink:href" || name == "src" || name == "from" ||
        name == "to" || name == "values") {
        // Whitespace is removed and case lowered before the scheme test: a value of "Java", a tab
        // and "Script:x" becomes "javascript:x" and matches.
        std::string v;
        for (char c : lower(value))
            if (!space(c)) v += c;
        if (v.rfind("javascript:", 0) == 0 || v.rfind("vbscript:", 0) == 0 ||
            v.rfind("data:text/html", 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Copies the text in one pass. i is the read position, and each branch moves it past what it has
// handled, either copied to out or left out. A tag is rebuilt from its name and its kept
// attributes instead of being copied as it stands.
hl::String sanitizeSvg(const hl::String& svg) {
    const std::string in(svg.buf(), svg.len());
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '<') {
            out += in[i++];
            continue;
        }
        // Comments, declarations and processing instructions pass unchanged.
        if (in.compare(i, 4, "<!--") == 0) {
            // A comment without an end runs to the end of the text.
            size_t end = in.find("-->", i + 4);
            end = end == std::string::npos ? in.size() : end + 3;
            out.append(in, i, end - i);
            i = end;
            continue;
        }
        const bool closing = i + 1 < in.size() && in[i + 1] == '/';
        // p is where the name should start: i + 1 for "<g" and i + 2 for "</g".
        size_t p = i + (closing ? 2 : 1);
        if (p >= in.size() || !nameChar(in[p]) || in[p] == '-' || in[p] == '.') {
            // "<?", "<!" and a stray "<" are not elements.
            if (p < in.size() && (in[p] == '?' || in[p] == '!')) {
                size_t end = in.find('>', p);
                end = end == std::string::npos ? in.size() : end + 1;
                out.append(in, i, end - i);
                i = end;
            } else {
                // Only the one character is consumed, so "a < b" becomes "a &lt; b" and the rest
                // is read as text.
                out += "&lt;";
                ++i;
            }
            continue;
        }
        size_t nameEnd = p;
        while (nameEnd < in.size() && nameChar(in[nameEnd])) ++nameEnd;
        const std::string name = in.substr(p, nameEnd - p);
        // The lowered name serves comparisons only. The output uses the original spelling, because
        // SVG names such as linearGradient depend on case.
        const std::string lname = lower(name);
        // Parse the attributes up to the end of the tag, honouring quotes.
        std::string kept;
        size_t q = nameEnd;
        bool selfClosing = false;
        bool dropElement = droppedElement(lname);
        while (q < in.size() && in[q] != '>') {
            if (space(in[q])) {
                ++q;
                continue;
            }
            if (in[q] == '/') {
                selfClosing = true;
                ++q;
                continue;
            }
            size_t an = q;
            while (q < in.size() && !space(in[q]) && in[q] != '=' && in[q] != '>' && in[q] != '/')
                ++q;
            std::string attr = in.substr(an, q - an);
            std::string value, raw;
            // w looks ahead past spaces for an equals sign, so a = "b" is one attribute. Without
            // the sign, q stays behind the name and the attribute has no value.
            size_t w = q;
            while (w < in.size() && space(in[w])) ++w;
            if (w < in.size() && in[w] == '=') {
                ++w;
                while (w < in.size() && space(in[w])) ++w;
                size_t vs = w;
                if (w < in.size() && (in[w] == '"' || in[w] == '\'')) {
                    const char quote = in[w];
                    // A quoted value may hold ">" without ending the tag. If the closing quote is
                    // missing, the value takes the rest of the text.
                    size_t ve = in.find(quote, w + 1);
                    ve = ve == std::string::npos ? in.size() : ve;
                    value = in.substr(w + 1, ve - w - 1);
                    w = ve < in.size() ? ve + 1 : ve;
                } else {
                    while (w < in.size() && !space(in[w]) && in[w] != '>') ++w;
                    value = in.substr(vs, w - vs);
                }
                // raw keeps the source spelling with its quotes, so a kept attribute is written
                // back as it came.
                raw = in.substr(an, w - an);
                q = w;
            } else {
                raw = attr;
            }
            // An attribute after a slash cancels it, so a slash counts as self-closing only when
            // no attribute follows it before the ">".
            selfClosing = false;
            if (attr.empty()) {
                ++q;
                continue;
            }
            // One such attribute condemns the whole element, whatever its name: a set element with
            // attributeName="onclick" goes, not just the attribute.
            if (unsafeAnimation(lower(attr), value)) dropElement = true;
            if (!unsafeAttribute(lower(attr), value)) kept += " " + raw;
        }
        const size_t tagEnd = q < in.size() ? q + 1 : in.size();
        if (dropElement) {
            i = tagEnd;
            // A dropped end tag or self-closed element has no content to skip, so reading goes on
            // right after the tag.
            if (!closing && !selfClosing) {
                // Skip to the matching end tag (or to the end of the text).
                const std::string endTag = "</" + lname;
                const std::string rest = lower(in.substr(i));
                const size_t at = rest.find(endTag);
                if (at == std::string::npos) {
                    i = in.size();
                } else {
                    // at counts from i in the lowered copy, so i + at is the end tag's place in
                    // the original text.
                    const size_t gt = in.find('>', i + at);
                    i = gt == std::string::npos ? in.size() : gt + 1;
                }
            }
            continue;
        }
        // The rebuilt tag has normal spacing: "<rect  x='1'/>" comes out as "<rect x='1' />". An
        // end tag loses its attributes, and a tag cut off by the end of the text still gets its
        // ">".
        out += closing ? "</" : "<";
        out += name;
        if (!closing) out += kept;
        if (selfClosing) out += " /";
        out += '>';
        i = tagEnd;
    }
    return hl::String(out.c_str());
}

}  // namespace hl::korvel_sdk::impl
