/*
 * Turns the markup of DSL dictionary lines into search keys, display text and HTML. StripComments
 * runs first and keeps escapes intact, because ParseHeadword and the body renderer resolve them
 * themselves. ParseHeadword gives a headword line's shown form and its keys, while BodyToHtml
 * renders each body line on its own, with one div per line. Within a line, a stack of open tags
 * keeps the HTML nested properly, and text, links and resource names each go through their own
 * escaping. Apart from the comment flag, which the caller holds, no state passes from one line to
 * the next.
 */
#include "enginelibs/userdict/DslMarkup.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "enginelibs/userdict/ReadersShared.h"

namespace pellora::userdict::readers::dsl {

namespace {

// The result is a view into `s`, so it lives only as long as the text behind it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Runs of white space as one space, none at the ends.
std::string Collapse(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : Trim(s)) {
        // A space is only remembered here and written before the next other character: "a \t b"
        // becomes "a b".
        if (c == ' ' || c == '\t') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace

// Returns the line without its {{...}} parts. `inComment` is both input and output: the caller
// keeps it from line to line, so that a comment can span several, and starts it as false.
std::string StripComments(std::string_view line, bool &inComment) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (inComment) {
            const auto end = line.find("}}", i);
            // No end on this line: the rest is dropped and the flag stays set for the next one.
            if (end == std::string_view::npos) return out;
            inComment = false;
            i = end + 2;
            continue;
        }
        // The backslash is kept for the later parsers. In "\{{x" the pair "\{" is copied whole,
        // which leaves a single brace that opens no comment. Inside a comment a backslash means
        // nothing, as that branch comes first.
        if (line[i] == '\\' && i + 1 < line.size()) {  // an escaped brace opens nothing
            out += line.substr(i, 2);
            i += 2;
            continue;
        }
        if (line.compare(i, 2, "{{") == 0) {
            inComment = true;
            i += 2;
            continue;
        }
        out += line[i++];
    }
    return out;
}

// Splits the line into pieces, then builds one display form and a list of keys from them. "{to
// }go(es)" shows as "to go(es)" and gives the keys "go" and "goes": unsorted text is shown but not
// searched.
Headword ParseHeadword(std::string_view line) {
    // Pieces of the line: plain text, {unsorted} and (optional) parts.
    enum Kind { Plain, Unsorted, Optional };
    // Starts with one empty piece so that back() is valid from the first character on.
    std::vector<std::pair<Kind, std::string>> pieces{{Plain, {}}};
    Kind kind = Plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            // The escaped character is added as it is, so "\(" opens no optional part.
            pieces.back().second += line[++i];
        } else if (c == '[') {  // tags show nothing in a headword
            const auto end = line.find(']', i);
            // A '[' that is never closed is plain text.
            if (end == std::string_view::npos) pieces.back().second += c;
            else i = end;
        } else if (c == '{' && kind == Plain) {
            kind = Unsorted;
            pieces.push_back({Unsorted, {}});
        } else if (c == '}' && kind == Unsorted) {
            kind = Plain;
            pieces.push_back({Plain, {}});
        } else if (c == '(' && kind == Plain) {
            kind = Optional;
            pieces.push_back({Optional, {}});
        } else if (c == ')' && kind == Optional) {
            kind = Plain;
            pieces.push_back({Plain, {}});
        } else {
            pieces.back().second += c;
        }
    }
    Headword h;
    std::size_t optional = 0;
    for (const auto &[k, text] : pieces) {
        // Parentheses are put back for display; braces are not.
        h.Display += k == Optional ? "(" + text + ")" : text;
        if (k == Optional) ++optional;
    }
    h.Display = Collapse(h.Display);
    // Every choice of the optional parts, up to 16 choices; beyond, all or none.
    const bool every = optional <= 4;
    const unsigned choices = every ? 1u << optional : 2;
    for (unsigned mask = 0; mask < choices; ++mask) {
        std::string key;
        unsigned n = 0;
        for (const auto &[k, text] : pieces) {
            if (k == Unsorted) continue;
            if (k == Optional) {
                // Bit n of `mask` decides on the optional part n: with two parts, mask 2 leaves
                // out the first and takes the second. Mask 0 takes none, so the shortest form
                // comes first in Keys.
                const bool take = every ? (mask >> n) & 1 : mask == 1;
                ++n;
                if (!take) continue;
            }
            key += text;
        }
        key = Collapse(key);
        // Different choices can give the same text, and "(a)" without its part gives none; neither
        // adds a key.
        if (!key.empty() && std::find(h.Keys.begin(), h.Keys.end(), key) == h.Keys.end()) h.Keys.push_back(key);
    }
    return h;
}

namespace {

bool Unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Encodes byte by byte. With `keepSlashesAndText` a path keeps its slashes, its non-ASCII bytes
// and some punctuation; without it everything but unreserved characters is encoded, so "a/b c"
// becomes "a%2Fb%20c" rather than "a/b%20c".
std::string PercentEncode(std::string_view s, bool keepSlashesAndText) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        const bool keep = Unreserved(c) || (keepSlashesAndText && (c == '/' || c >= 0x80 || c == '(' || c == ')' ||
                                                                   c == '!' || c == '+' || c == ',' || c == '='));
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A resource name a body may name: relative, inside the dictionary's files.
bool SafeResourceName(std::string_view name) {
    // A leading slash or backslash would make the name absolute, and a colon could make it a URL
    // scheme or a drive letter.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        // Both kinds of slash separate parts, so "a\..\b" is refused as well, while a name such as
        // "a..b" is allowed.
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string Extension(std::string_view name) {
    // Only what follows the last dot counts, in lower case: "x.tar.GZ" gives "gz". A name without
    // a dot gives an empty string, which matches no list below.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : AsciiLower(name.substr(dot + 1));
}

// Text of a tag's content: escapes resolved, tags dropped.
std::string PlainContent(std::string_view s) {
    // Used for link targets and resource names, where tags have no place: "\[a\] [i]b[/i]" becomes
    // "[a] b". A '[' without a ']' stays as text.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[++i];
        } else if (s[i] == '[') {
            const auto end = s.find(']', i);
            if (end == std::string_view::npos) out += s[i];
            else i = end;
        } else {
            out += s[i];
        }
    }
    return std::string(Trim(out));
}

// Writes a picture as an image and anything else as a link, whose class tells sounds from other
// files. The extension makes the choice; the file itself is not looked at.
void AppendResource(std::string &out, const std::string &name) {
    // A refused name is still shown, but as plain text with no link.
    if (!SafeResourceName(name)) {
        AppendEscaped(out, name);
        return;
    }
    std::string href = PercentEncode(name, true);
    for (char &c : href)
        if (c == '\\') c = '/';
    static const std::vector<std::string> pictures = {"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp", "ico", "tif", "tiff"};
    static const std::vector<std::string> sounds = {"wav", "mp3", "ogg", "oga", "spx", "flac", "opus", "m4a", "aac"};
    const std::string ext = Extension(name);
    if (std::find(pictures.begin(), pictures.end(), ext) != pictures.end()) {
        out += "<img src=\"" + href + "\" alt=\"";
        AppendEscaped(out, name);
        out += "\">";
        return;
    }
    const bool sound = std::find(sounds.begin(), sounds.end(), ext) != sounds.end();
    out += std::string("<a class=\"") + (sound ? "sound" : "file") + "\" href=\"" + href + "\">";
    AppendEscaped(out, name);
    out += "</a>";
}

void AppendRef(std::string &out, const std::string &word) {
    // The word is encoded in full, slashes included, so that "and/or" stays one word in the link:
    // "and%2For".
    out += "<a href=\"bword://" + PercentEncode(word, false) + "\">";
    AppendEscaped(out, word);
    out += "</a>";
}

// The value goes into a style attribute without escaping, so only two shapes pass: '#' with 3 or 6
// hex digits, or a word of letters up to 24 long. Quotes, semicolons and spaces are thereby kept
// out.
bool SafeColor(std::string_view c) {
    if (c.empty() || c.size() > 24) return false;
    if (c[0] == '#') {
        return (c.size() == 4 || c.size() == 7) &&
               std::all_of(c.begin() + 1, c.end(), [](char x) { return std::isxdigit(static_cast<unsigned char>(x)); });
    }
    return std::all_of(c.begin(), c.end(), [](char x) { return std::isalpha(static_cast<unsigned char>(x)); });
}

// One body line as HTML; `margin` gets the line's [mN].
std::string LineToHtml(std::string_view line, std::string_view headword, int &margin) {
    // Walks the line once from left to right. Each branch consumes its own characters and goes on,
    // so the order of the tests decides what a character means: an escape comes before "~", links
    // and tags.
    std::string out;
    std::vector<std::pair<std::string, std::string>> open;  // tag name, its closing HTML
    auto closeTo = [&](const std::string &name) {
        auto it = std::find_if(open.rbegin(), open.rend(), [&](const auto &o) { return o.first == name; });
        if (it == open.rend()) return;
        // Closing a tag also closes those opened after it, as HTML must nest. With b, i, c open,
        // [/i] gives keep = 3 - 1 - 1 = 1: c and i are closed and b stays. They are not opened
        // again, and a closing tag without a partner is ignored.
        const std::size_t keep = static_cast<std::size_t>(open.rend() - it) - 1;
        while (open.size() > keep) {
            out += open.back().second;
            open.pop_back();
        }
    };
    auto span = [&](const std::string &name, const std::string &cls) {
        out += "<span class=\"" + cls + "\">";
        open.push_back({name, "</span>"});
    };
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // A backslash at the very end of the line has nothing to escape and falls through as text.
        if (c == '\\' && i + 1 < line.size()) {
            AppendEscaped(out, line.substr(i + 1, 1));
            i += 2;
            continue;
        }
        if (c == '~') {
            AppendEscaped(out, headword);
            ++i;
            continue;
        }
        if (line.compare(i, 2, "<<") == 0) {
            const auto end = line.find(">>", i + 2);
            // Without a closing ">>" the two characters are shown as ordinary text by the branches
            // below.
            if (end != std::string_view::npos) {
                AppendRef(out, PlainContent(line.substr(i + 2, end - i - 2)));
                i = end + 2;
                continue;
            }
        }
        if (c != '[') {
            AppendEscaped(out, line.substr(i, 1));
            ++i;
            continue;
        }
        const auto end = line.find(']', i);
        if (end == std::string_view::npos) {
            out += '[';
            ++i;
            continue;
        }
        const std::string_view inside = Trim(line.substr(i + 1, end - i - 1));
        // Moved past the tag before it is examined, so each branch below can leave at once.
        i = end + 1;
        const bool closing = !inside.empty() && inside[0] == '/';
        const std::string_view body = closing ? inside.substr(1) : inside;
        const auto space = body.find_first_of(" \t");
        // Only the first word, in lower case, names the tag; what follows it is kept apart as
        // attributes.
        const std::string name = AsciiLower(body.substr(0, space));
        const std::string_view attrs = space == std::string_view::npos ? std::string_view() : Trim(body.substr(space));
        // The margin belongs to the whole line, so these tags write nothing here. [m2] sets it to
        // 2, the last such tag wins, and the closing form changes nothing.
        if (name.size() == 2 && name[0] == 'm' && std::isdigit(static_cast<unsigned char>(name[1]))) {
            if (!closing) margin = name[1] - '0';
            continue;
        }
        if (name == "m") {
            if (!closing) margin = 1;
            continue;
        }
        if (closing) {
            closeTo(name);
            continue;
        }
        // Tags whose content is a name, not text.
        if (name == "ref" || name == "s" || name == "url" || name == "video") {
            const std::string close = "[/" + name + "]";
            auto stop = line.find(close, i);
            // Without its closing tag the content runs to the end of the line. The min below then
            // keeps `i` from going past the end.
            if (stop == std::string_view::npos) stop = line.size();
            // The content is taken as one raw piece and not rendered, so "~" and nested tags
            // inside have no effect on the HTML.
            const std::string content = PlainContent(line.substr(i, stop - i));
            i = std::min(line.size(), stop + close.size());
            if (name == "ref") {
                AppendRef(out, content);
            } else if (name == "url") {  // shown, never followed: nothing comes from the network
                out += "<span class=\"url\">";
                AppendEscaped(out, content);
                out += "</span>";
            } else {
                AppendResource(out, content);
            }
            continue;
        }
        if (name == "b" || name == "i" || name == "u" || name == "sub" || name == "sup") {
            out += "<" + name + ">";
            open.push_back({name, "</" + name + ">"});
        } else if (name == "c") {
            // Green is used both when no colour is given and when the one given is refused.
            const std::string color = attrs.empty() ? "green" : AsciiLower(attrs);
            out += "<span style=\"color:" + (SafeColor(color) ? color : std::string("green")) + "\">";
            open.push_back({name, "</span>"});
        } else if (name == "trn" || name == "!trn" || name == "trn1") {
            span(name, "trn");
        } else if (name == "trs" || name == "!trs") {
            span(name, "trs");
        } else if (name == "ex") {
            span(name, "ex");
        } else if (name == "com") {
            span(name, "com");
        } else if (name == "p") {
            span(name, "p");
        } else if (name == "t") {
            span(name, "t");
        } else if (name == "*") {
            span(name, "sec");
        } else if (name == "'") {
            span(name, "stress");
        } else if (name == "lang") {
            std::string code;
            const auto at = attrs.find("name=");
            if (at != std::string_view::npos) {
                std::string value(attrs.substr(at + 5));
                // Quotes are removed wherever they stand, so name="Russian" and name=Russian both
                // give "ru".
                value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
                code = LanguageCode(value);
            }
            // An unknown language gives the span without a lang attribute. The code needs no
            // escaping, as it can only be a value from LanguageCode's table.
            out += code.empty() ? "<span class=\"lang\">" : "<span class=\"lang\" lang=\"" + code + "\">";
            open.push_back({name, "</span>"});
        } else if (name == "br") {
            out += "<br>";
        }
        // Any other tag shows nothing; its text does.
    }
    // Closes what the line left open, innermost first, so an unclosed tag cannot reach beyond its
    // own div.
    while (!open.empty()) {
        out += open.back().second;
        open.pop_back();
    }
    return out;
}

}  // namespace

// `headword` is the text that replaces each unescaped "~" in the running text of the lines.
std::string BodyToHtml(const std::vector<std::string> &lines, std::string_view headword) {
    std::string out;
    for (const std::string &line : lines) {
        // Starts again at 0 for each line, so an indent is not inherited from the line above. A
        // line with [m2] becomes a div of class "m2" with a left margin of 2em.
        int margin = 0;
        const std::string html = LineToHtml(line, headword, margin);
        out += "<div class=\"m" + std::to_string(margin) + "\"";
        if (margin > 0) out += " style=\"margin-left:" + std::to_string(margin) + "em\"";
        out += ">" + html + "</div>";
    }
    return out;
}

// Maps a language's English name to its two-letter code, or to an empty string when the name is
// not in the table. Several names may share a code, as the Chinese variants do.
std::string LanguageCode(std::string_view name) {
    static const std::map<std::string, std::string> codes = {
        {"english", "en"},     {"russian", "ru"},      {"german", "de"},     {"french", "fr"},
        {"spanish", "es"},     {"italian", "it"},      {"portuguese", "pt"}, {"dutch", "nl"},
        {"chinese", "zh"},     {"chineseprc", "zh"},   {"chinesetaiwan", "zh"}, {"chinesesimplified", "zh"},
        {"chinesetraditional", "zh"}, {"japanese", "ja"}, {"korean", "ko"},  {"ukrainian", "uk"},
        {"belarusian", "be"},  {"polish", "pl"},       {"czech", "cs"},      {"slovak", "sk"},
        {"slovenian", "sl"},   {"croatian", "hr"},     {"serbian", "sr"},    {"bulgarian", "bg"},
        {"greek", "el"},       {"latin", "la"},        {"turkish", "tr"},    {"hungarian", "hu"},
        {"finnish", "fi"},     {"swedish", "sv"},      {"norwegian", "no"},  {"danish", "da"},
        {"icelandic", "is"},   {"estonian", "et"},     {"latvian", "lv"},    {"lithuanian", "lt"},
        {"romanian", "ro"},    {"arabic", "ar"},       {"hebrew", "he"},     {"esperanto", "eo"},
        {"irish", "ga"},       {"basque", "eu"},       {"catalan", "ca"},    {"armenian", "hy"},
        {"georgian", "ka"},    {"kazakh", "kk"},       {"tatar", "tt"},      {"uzbek", "uz"},
        {"mongolian", "mn"},   {"vietnamese", "vi"},   {"thai", "th"},       {"hindi", "hi"},
        {"persian", "fa"},     {"farsi", "fa"},        {"indonesian", "id"}, {"malay", "ms"},
        {"afrikaans", "af"},   {"albanian", "sq"},     {"welsh", "cy"},      {"kyrgyz", "ky"},
        {"tajik", "tg"},       {"turkmen", "tk"},      {"azeri", "az"},      {"azerbaijani", "az"},
    };
    // White space, quotes and case are removed before the lookup, so "Chinese PRC" is found as
    // "chineseprc". Keys added to the table must be in that form or they will not match.
    std::string key;
    for (char c : name)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '"') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = codes.find(key);
    return it == codes.end() ? std::string() : it->second;
}

}  // namespace pellora::userdict::readers::dsl
