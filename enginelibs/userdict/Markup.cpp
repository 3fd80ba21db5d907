#include "enginelibs/userdict/Markup.h"

#include <cstdint>

#include "enginelibs/kit/Utf.h"

namespace pellora::userdict {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

// The name of a tag starting at s[pos] == '<' ("/b" for a closing one).
std::string TagName(std::string_view tag) {
    std::size_t i = 1, j;
    if (i < tag.size() && tag[i] == '/') ++i;
    j = i;
    while (j < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[j])) || tag[j] == '-')) ++j;
    return (tag.size() > 1 && tag[1] == '/' ? "/" : "") + Lower(tag.substr(i, j - i));
}

void AppendEntity(std::string &out, std::string_view name) {
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name == "nbsp") out += ' ';
    else if (!name.empty() && name[0] == '#') {
        std::uint32_t cp = 0;
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        for (char c : name.substr(hex ? 2 : 1)) {
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c)) ? (std::tolower(c) - 'a' + 10)
                                                                                 : -1;
            if (d < 0 || cp > 0x10FFFF) {
                cp = 0xFFFD;
                break;
            }
            cp = cp * (hex ? 16 : 10) + std::uint32_t(d);
        }
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        kit::AppendUtf8(out, char32_t(cp));
    } else {
        out += '&';
        out += name;
        out += ';';
    }
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string XdxfToHtml(std::string_view x) {
    std::string out;
    std::size_t pos = 0;
    while (pos < x.size()) {
        const char c = x[pos];
        if (c == '\n') {
            out += "<br>";
            ++pos;
            continue;
        }
        if (c != '<') {
            const std::size_t next = x.find_first_of("<\n", pos);
            out.append(x.substr(pos, next == std::string_view::npos ? x.size() - pos : next - pos));
            pos = next == std::string_view::npos ? x.size() : next;
            continue;
        }
        const std::size_t end = x.find('>', pos);
        if (end == std::string_view::npos) {
            out += EscapeHtml(x.substr(pos));
            break;
        }
        const std::string_view tag = x.substr(pos, end - pos + 1);
        pos = end + 1;
        const std::string name = TagName(tag);
        if (name == "k") out += "<b>";
        else if (name == "/k") out += "</b>";
        else if (name == "tr") out += "[";
        else if (name == "/tr") out += "]";
        else if (name == "abr" || name == "c" || name == "co") out += "<i>";
        else if (name == "/abr" || name == "/c" || name == "/co") out += "</i>";
        else if (name == "ex") out += "<span class=\"ex\">";
        else if (name == "/ex") out += "</span>";
        else if (name == "kref") {
            const std::size_t close = x.find("</kref>", pos);
            const std::string_view word = x.substr(pos, close == std::string_view::npos ? 0 : close - pos);
            out += "<a href=\"bword://" + EscapeHtml(word) + "\">";
        } else if (name == "/kref") out += "</a>";
        else if (name == "b" || name == "/b" || name == "i" || name == "/i" || name == "u" || name == "/u" ||
                 name == "sub" || name == "/sub" || name == "sup" || name == "/sup" || name == "blockquote" ||
                 name == "/blockquote")
            out += "<" + name + ">";
        // Every other XDXF tag is dropped; its text stays.
    }
    return out;
}

std::string HtmlToText(std::string_view h) {
    std::string raw;
    std::size_t pos = 0;
    while (pos < h.size()) {
        const char c = h[pos];
        if (c == '<') {
            if (h.substr(pos, 4) == "<!--") {
                const std::size_t end = h.find("-->", pos + 4);
                pos = end == std::string_view::npos ? h.size() : end + 3;
                continue;
            }
            const std::size_t end = h.find('>', pos);
            if (end == std::string_view::npos) break;
            const std::string name = TagName(h.substr(pos, end - pos + 1));
            pos = end + 1;
            if (name == "script" || name == "style") {
                const std::size_t close = Lower(h.substr(pos)).find("</" + name);
                pos = close == std::string::npos ? h.size() : pos + close;
                continue;
            }
            static const char *const blocks[] = {"br", "p", "/p", "div", "/div", "li", "tr", "/tr", "h1", "/h1",
                                                 "h2", "/h2", "h3", "/h3", "h4", "/h4", "blockquote", "/blockquote",
                                                 "ol", "/ol", "ul", "/ul", "table", "/table", "hr", "dd", "dt"};
            for (const char *b : blocks)
                if (name == b) {
                    raw += '\n';
                    break;
                }
            if (name == "td" || name == "th") raw += ' ';
            continue;
        }
        if (c == '&') {
            const std::size_t semi = h.find(';', pos);
            if (semi != std::string_view::npos && semi - pos <= 10) {
                AppendEntity(raw, h.substr(pos + 1, semi - pos - 1));
                pos = semi + 1;
                continue;
            }
        }
        raw += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
        ++pos;
    }
    // Blank runs folded, lines trimmed, empty lines dropped.
    std::string out;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        std::string line;
        bool blank = false;
        for (std::size_t i = start; i < end; ++i) {
            if (raw[i] == ' ') {
                blank = !line.empty();
                continue;
            }
            if (blank) line += ' ';
            blank = false;
            line += raw[i];
        }
        if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return out;
}

}  // namespace pellora::userdict
