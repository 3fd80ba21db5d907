/*
 * Turns the bytes of a settings file into nested maps and answers lookups from them. Parse brings
 * the text to UTF-8 before splitting it into lines. Names are folded both when stored and when
 * looked up, so both sides must keep the same folding.
 */
#include "enginelibs/kit/Ini.h"

#include <fstream>
#include <sstream>

#include "enginelibs/kit/Utf.h"
#include "platform/core/IniSyntax.h"

namespace pellora::kit {

IniFile IniFile::Load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str());
}

IniFile IniFile::Parse(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::string text;
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        std::u16string u16;
        // The bound drops an odd trailing byte; 41 00 after a little-endian mark and 00 41 after a
        // big-endian one both give 0x0041.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            u16 += little ? char16_t(byte(i) | (byte(i + 1) << 8)) : char16_t((byte(i) << 8) | byte(i + 1));
        text = ToUtf8(u16);
    } else {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        text = bytes;
    }
    IniFile file;
    // Null before the first section and inside a repeated one, so keys there are dropped. Map
    // nodes stay put, so the pointer survives later insertions.
    std::map<std::string, std::string> *cur = nullptr;
    for (std::string_view raw : ini::SplitLines(text)) {
        const ini::Line line = ini::ParseLine(raw);
        if (line.Kind == ini::LineKind::Section) {
            // A later section of a name already seen is not read.
            auto [it, added] = file.FSections.try_emplace(ini::FoldName(line.Name));
            cur = added ? &it->second : nullptr;
        } else if (line.Kind == ini::LineKind::Key && cur) {
            cur->emplace(ini::FoldName(line.Name), std::string(line.Value));  // first occurrence wins
        }
    }
    return file;
}

std::string IniFile::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto s = FSections.find(ini::FoldName(section));
    if (s == FSections.end()) return std::string(fallback);
    auto k = s->second.find(ini::FoldName(key));
    return k == s->second.end() ? std::string(fallback) : k->second;
}

// A key stored with an empty value counts, which Get with its default fallback cannot tell from a
// missing one.
bool IniFile::Has(std::string_view section, std::string_view key) const {
    auto s = FSections.find(ini::FoldName(section));
    return s != FSections.end() && s->second.count(ini::FoldName(key));
}

}  // namespace pellora::kit
