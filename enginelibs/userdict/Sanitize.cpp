/*
 * Filters an article's HTML and CSS down to fixed lists of elements, attributes and addresses,
 * building new text instead of editing the input. SanitizeHtml walks the article once, tag by tag;
 * the inside of a style element and the value of a style attribute go on to SanitizeCss. Both hand
 * addresses to SafeAddress, which refuses, shortens or keeps them and lets the caller's AddressMap
 * rewrite files and entries. Order matters: entities, CSS comments and escapes are dealt with
 * before a value is checked, and attribute values are escaped again when written.
 */
#include "enginelibs/userdict/Sanitize.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "enginelibs/userdict/ReadersShared.h"

namespace pellora::userdict {

namespace {

using readers::AppendEscaped;
using readers::AsciiLower;
using readers::DecodeHtmlEntities;

// Elements kept as they are (their attributes filtered).
const std::set<std::string, std::less<>> kKept = {
    "a", "abbr", "acronym", "address", "article", "aside", "b", "bdi", "bdo", "big", "blockquote", "br", "caption",
    "center", "cite", "code", "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl", "dt", "em", "figcaption",
    "figure", "font", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "i", "img", "ins", "kbd", "li",
    "main", "mark", "nobr", "ol", "p", "pre", "q", "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "section", "small",
    "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "tt", "u",
    "ul", "var", "wbr", "audio", "source", "style", "link"};
// Elements dropped with everything inside them.
const std::set<std::string, std::less<>> kDroppedWhole = {
    "script", "iframe", "object", "applet", "form", "noscript", "template", "textarea", "select", "button", "svg",
    "math", "frameset", "noframes", "title", "xmp", "plaintext", "noembed", "video", "canvas", "dialog", "head"};
// Attributes kept (with their values checked where they are addresses or styles).
const std::set<std::string, std::less<>> kAttributes = {
    "class", "id", "style", "title", "lang", "dir", "href", "src", "alt", "width", "height", "align", "valign",
    "colspan", "rowspan", "color", "face", "size", "border", "cellpadding", "cellspacing", "bgcolor", "name", "rel",
    "type", "span", "start", "reversed", "open", "controls", "media", "nowrap", "scope", "headers", "abbr", "datetime",
    "cite"};

// The kept attributes whose value is an address. One added to kAttributes that can hold an address
// must be named here too, or its value would be copied out without going through SafeAddress.
bool IsAddressAttribute(std::string_view name) { return name == "href" || name == "src" || name == "cite"; }

// An address that stays inside the dictionary, or nothing. `links`: entry://
// and bword:// may stand (a link), not only file names (a picture, a sheet).
std::string SafeAddress(std::string_view raw, bool links, const AddressMap &map) {
    // Blanks around it go, and control characters anywhere, as browsers drop
    // them; blanks inside stay (an entry's words, a file's name).
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string url;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) url += c;
    // An empty result means refusal to the callers; the url[0] tests further down also need at
    // least one character.
    if (url.empty()) return {};
    std::string lower = AsciiLower(url);
    // The scheme: letters before a colon that comes before any / ? #.
    const auto colon = url.find(':');
    // A backslash counts as a delimiter because it becomes a slash below. In "a/b:c" the slash
    // comes first, so the colon belongs to a file name and ends no scheme.
    const auto delimiter = url.find_first_of("/?#\\");
    if (colon != std::string::npos && (delimiter == std::string::npos || colon < delimiter)) {
        const std::string scheme = lower.substr(0, colon);
        // The map gets the address as the article wrote it, since an entry's words follow the
        // scheme; the lower-case copy is for comparing.
        if (links && (scheme == "entry" || scheme == "bword")) return map ? map(AddressKind::Entry, url) : url;
        if (scheme == "sound") {
            std::string name = url.substr(colon + 1);
            name.erase(0, name.find_first_not_of("/\\"));
            std::replace(name.begin(), name.end(), '\\', '/');
            return SafeAddress(name, false, map);
        }
        // Other schemes are refused, http, data and javascript alike, and so are entry and bword
        // where links is false.
        return {};
    }
    // Must come before the host test: browsers read a backslash as a slash here, so two of them
    // would name a host just as "//" does.
    std::replace(url.begin(), url.end(), '\\', '/');
    if (url.size() >= 2 && url[0] == '/' && url[1] == '/') return {};  // another host
    if (url[0] == '#') return url;  // a place in the article itself
    return map ? map(AddressKind::File, url) : url;
}

// CSS escapes of letters and of the characters that make an address or an
// import, resolved, so that "\75rl(" is seen as what it is.
std::string ResolveCssEscapes(std::string_view css) {
    std::string out;
    for (std::size_t i = 0; i < css.size(); ++i) {
        if (css[i] != '\\' || i + 1 >= css.size()) {
            out += css[i];
            continue;
        }
        std::size_t j = i + 1;
        std::uint32_t cp = 0;
        // At most six hex digits, as j - i runs from 1 to 6, so cp cannot overflow. In "\75rl("
        // the digits give 7 * 16 + 5 = 117, the letter u, and j stops at the r.
        while (j < css.size() && j - i <= 6 && std::isxdigit(static_cast<unsigned char>(css[j]))) {
            cp = cp * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(css[j]))
                                                          ? css[j] - '0'
                                                          : std::tolower(static_cast<unsigned char>(css[j])) - 'a' + 10);
            ++j;
        }
        char c = 0;
        if (j > i + 1) {
            if (cp < 0x80 && (std::isalpha(static_cast<int>(cp)) || std::string_view("(:@/\\").find(static_cast<char>(cp)) !=
                                                                     std::string_view::npos))
                c = static_cast<char>(cp);
        } else if (std::isalpha(static_cast<unsigned char>(css[j])) && !std::isxdigit(static_cast<unsigned char>(css[j]))) {
            c = css[j];
            ++j;
        }
        if (!c) {
            // An escape for something else, such as \2014 in a content string, keeps its
            // backslash; its digits are copied as plain characters in the next rounds.
            out += css[i];
            continue;
        }
        out += c;
        // One space after the digits ends the escape and belongs to it: "\75 rl(" is "url(" too.
        if (j < css.size() && j > i + 1 && std::isxdigit(static_cast<unsigned char>(css[i + 1])) && css[j] == ' ') ++j;
        i = j - 1;
    }
    return out;
}

bool StartsWithAt(const std::string &lower, std::size_t at, std::string_view what) {
    // A word cut off by the end of the text does not match. The position must not lie beyond the
    // end, or compare throws.
    return lower.compare(at, what.size(), what) == 0;
}

}  // namespace

std::string SanitizeCss(std::string_view input, const AddressMap &map) {
    // Comments out first: they could split a word the checks look for.
    std::string css;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input.compare(i, 2, "/*") == 0) {
            const auto end = input.find("*/", i + 2);
            // A comment that is not closed runs to the end of the sheet.
            if (end == std::string_view::npos) break;
            i = end + 1;
            css += ' ';
            continue;
        }
        css += input[i];
    }
    css = ResolveCssEscapes(css);
    // Words are looked up in lower and text is copied from css with the same index, so both must
    // have the same length.
    const std::string lower = AsciiLower(css);
    std::string out;
    for (std::size_t i = 0; i < css.size(); ++i) {
        if (StartsWithAt(lower, i, "@import")) {  // a sheet from elsewhere: the whole rule goes
            const auto end = css.find(';', i);
            // Without a semicolon the rule runs to the end. With one, i stops on it and the loop
            // steps over it.
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        if (StartsWithAt(lower, i, "url(")) {
            // url(name), url("name") or url('name').
            std::size_t from = i + 4;
            while (from < css.size() && std::isspace(static_cast<unsigned char>(css[from]))) ++from;
            std::size_t end;
            std::string inner;
            if (from < css.size() && (css[from] == '"' || css[from] == '\'')) {
                std::size_t close = css.find(css[from], from + 1);
                // An open quote takes the rest of the sheet; the search for the bracket then
                // fails, and end falls back to the size below.
                if (close == std::string::npos) close = css.size();
                inner = css.substr(from + 1, close - from - 1);
                end = css.find(')', close);
            } else {
                end = css.find(')', from);
                inner = css.substr(from, (end == std::string::npos ? css.size() : end) - from);
            }
            if (end == std::string::npos) end = css.size();
            // Quoted, with nothing in it that could end the string, the
            // function or the element holding the sheet.
            std::string address;
            for (char ch : SafeAddress(inner, false, map)) {
                if (std::string_view("<>\"'()\\ @;{}").find(ch) != std::string_view::npos) {
                    static const char *hex = "0123456789ABCDEF";
                    address += '%';
                    // A space, 0x20, becomes "%20". The percent sign is not in the list, so an
                    // address that is already encoded is not encoded twice.
                    address += hex[static_cast<unsigned char>(ch) >> 4];
                    address += hex[ch & 15];
                } else {
                    address += ch;
                }
            }
            out += address.empty() ? std::string("none") : "url(\"" + address + "\")";
            i = end;
            continue;
        }
        // Functions and properties that fetch or run: made into nothing.
        for (std::string_view bad : {"image-set(", "src(", "expression(", "javascript:", "behavior:", "-moz-binding", "image("})
            if (StartsWithAt(lower, i, bad)) {
                // The word is renamed, not removed: "expression(" becomes "x-expression(". Its
                // first character is still copied below.
                out += "x-";
                break;
            }
        // Nothing may close the element that holds the sheet.
        if (css[i] == '<') {
            // The space ends the escape; without it, the a in "<a" would be read as a further hex
            // digit.
            out += "\\3c ";
            continue;
        }
        out += css[i];
    }
    return out;
}

std::string SanitizeHtml(std::string_view html, const AddressMap &map) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    auto skipPast = [&](std::string_view what) {
        const auto end = html.find(what, i);
        // Without the terminator the rest of the article is dropped.
        i = end == std::string_view::npos ? html.size() : end + what.size();
    };
    while (i < html.size()) {
        const char c = html[i];
        if (c != '<') {
            // An ampersand is copied as it is, because text in the article already writes its
            // entities out.
            if (c == '>') out += "&gt;";
            else out += c;
            ++i;
            continue;
        }
        if (html.compare(i, 4, "<!--") == 0) {
            i += 4;
            skipPast("-->");
            continue;
        }
        if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
            skipPast(">");
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        std::size_t j = i + (closing ? 2 : 1);
        if (j >= html.size() || !std::isalpha(static_cast<unsigned char>(html[j]))) {
            // Not a tag, as in "a < b". One character is consumed, so what follows is read afresh.
            out += "&lt;";
            ++i;
            continue;
        }
        std::size_t nameEnd = j;
        // A colon is part of the name, so "svg:a" is looked up whole and not mistaken for "svg" or
        // "a".
        while (nameEnd < html.size() && (std::isalnum(static_cast<unsigned char>(html[nameEnd])) || html[nameEnd] == '-' ||
                                         html[nameEnd] == ':'))
            ++nameEnd;
        const std::string name = AsciiLower(html.substr(j, nameEnd - j));
        // The attributes, up to the tag's end.
        std::vector<std::pair<std::string, std::string>> attrs;
        std::size_t k = nameEnd;
        bool selfClosing = false;
        while (k < html.size() && html[k] != '>') {
            if (std::isspace(static_cast<unsigned char>(html[k])) || html[k] == '/') {
                if (html[k] == '/') selfClosing = true;
                ++k;
                continue;
            }
            // A slash closes the element when no attribute follows it.
            selfClosing = false;
            std::size_t a = k;
            // A stray "=" gives an empty name; its value is still consumed below, so k moves on,
            // and the pair is left out.
            while (k < html.size() && !std::isspace(static_cast<unsigned char>(html[k])) && html[k] != '=' && html[k] != '>' &&
                   (html[k] != '/' || k == a))
                ++k;
            std::string attr = AsciiLower(html.substr(a, k - a));
            while (k < html.size() && std::isspace(static_cast<unsigned char>(html[k]))) ++k;
            std::string value;
            if (k < html.size() && html[k] == '=') {
                ++k;
                while (k < html.size() && std::isspace(static_cast<unsigned char>(html[k]))) ++k;
                if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
                    const char q = html[k];
                    const auto end = html.find(q, k + 1);
                    const std::size_t stop = end == std::string_view::npos ? html.size() : end;
                    value = html.substr(k + 1, stop - k - 1);
                    k = stop == html.size() ? stop : stop + 1;
                } else {
                    // A slash belongs to an unquoted value, which ends at a blank or ">".
                    const std::size_t v = k;
                    while (k < html.size() && !std::isspace(static_cast<unsigned char>(html[k])) && html[k] != '>') ++k;
                    value = html.substr(v, k - v);
                }
            }
            if (!attr.empty()) attrs.emplace_back(std::move(attr), std::move(value));
        }
        // Set before the branches, so that each continue below resumes after this tag.
        i = k < html.size() ? k + 1 : html.size();
        if (closing) {
            // link and source have no content, hence no end tag.
            if (kKept.count(name) && name != "link" && name != "source") out += "</" + name + ">";
            continue;
        }
        if (kDroppedWhole.count(name)) {
            // Everything up to the matching end tag goes too.
            int depth = 1;
            // Nested elements of the same name are counted: in "<form><form></form>x</form>y"
            // depth goes 1, 2, 1, 0 and reading resumes at y. Without a matching end tag the rest
            // of the article goes.
            while (i < html.size() && depth > 0) {
                const auto lt = html.find('<', i);
                if (lt == std::string_view::npos) {
                    i = html.size();
                    break;
                }
                const bool end = lt + 1 < html.size() && html[lt + 1] == '/';
                const std::size_t n = lt + (end ? 2 : 1);
                const std::string tag = AsciiLower(html.substr(n, name.size()));
                // The character after the name tells "head" from "header".
                const char after = n + name.size() < html.size() ? html[n + name.size()] : '>';
                i = lt + 1;
                if (tag == name && !std::isalnum(static_cast<unsigned char>(after))) {
                    depth += end ? -1 : 1;
                    if (depth == 0) {
                        const auto gt = html.find('>', lt);
                        i = gt == std::string_view::npos ? html.size() : gt + 1;
                    }
                }
            }
            continue;
        }
        if (!kKept.count(name)) continue;  // an unknown element: its content stays
        if (name == "style") {
            const auto end = [&] {
                // A sheet is not parsed for tags: it runs to the next "</style" in either case.
                for (std::size_t p = html.find("</", i); p != std::string_view::npos; p = html.find("</", p + 2))
                    if (AsciiLower(html.substr(p + 2, 5)) == "style") return p;
                return html.size();
            }();
            out += "<style>" + SanitizeCss(html.substr(i, end - i), map) + "</style>";
            i = end;
            if (i < html.size()) {
                const auto gt = html.find('>', i);
                i = gt == std::string_view::npos ? html.size() : gt + 1;
            }
            continue;
        }
        std::string tag = "<" + name;
        bool usable = true;
        for (auto &[attr, raw] : attrs) {
            if (!kAttributes.count(attr)) continue;  // on... handlers among them
            // Decoded before the checks, since a browser decodes first: "&#106;avascript:" must be
            // seen as "javascript:". AppendEscaped puts the escapes back.
            std::string value = DecodeHtmlEntities(raw);
            if (IsAddressAttribute(attr)) {
                value = SafeAddress(value, name == "a" && attr == "href", map);
                if (value.empty()) {
                    // These elements are useless without their address, so the whole tag goes.
                    // Others lose the attribute alone: a link to a web site keeps its words.
                    if (name == "link" || name == "img" || name == "source") usable = false;
                    continue;
                }
            } else if (attr == "style") {
                value = SanitizeCss(value, map);
            }
            // The whole value is compared, so "alternate stylesheet" drops the link as well.
            if (name == "link" && attr == "rel" && AsciiLower(value) != "stylesheet") usable = false;
            tag += " " + attr + "=\"";
            AppendEscaped(tag, value);
            tag += "\"";
        }
        if (!usable) continue;
        out += tag + (selfClosing ? " />" : ">");
    }
    return out;
}

}  // namespace pellora::userdict
