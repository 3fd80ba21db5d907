#include "enginelibs/kit/Ini.h"

#include <fstream>
#include <sstream>

#include "enginelibs/kit/Utf.h"

namespace pellora::kit {

IniFile IniFile::Load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str());
}

IniFile IniFile::Parse(std::string_view bytes) {
    std::string text;
    if (bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) {
        std::u16string u16;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            u16 += char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8));
        text = ToUtf8(u16);
    } else {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        text = bytes;
    }
    IniFile ini;
    std::map<std::string, std::string> *cur = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line = Trim(std::string_view(text).substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            cur = &ini.FSections[AsciiLower(Trim(line.substr(1, close - 1)))];
            continue;
        }
        std::size_t eq = line.find('=');
        if (!cur || eq == std::string_view::npos) continue;
        std::string key = AsciiLower(Trim(line.substr(0, eq)));
        std::string_view value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        cur->emplace(std::move(key), std::string(value));  // first occurrence wins
    }
    return ini;
}

std::string IniFile::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto s = FSections.find(AsciiLower(section));
    if (s == FSections.end()) return std::string(fallback);
    auto k = s->second.find(AsciiLower(key));
    return k == s->second.end() ? std::string(fallback) : k->second;
}

bool IniFile::Has(std::string_view section, std::string_view key) const {
    auto s = FSections.find(AsciiLower(section));
    return s != FSections.end() && s->second.count(AsciiLower(key));
}

}  // namespace pellora::kit
