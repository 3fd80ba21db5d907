// The libraries' read-only view of the settings file. The line rules are the
// ones the program's settings store follows (platform/core/IniSyntax.h): ';'
// alone starts a comment, the first of two sections with one name counts,
// names match without regard to ASCII letter case. The file may be UTF-8
// (with or without a byte-order mark) or UTF-16 with a mark; values come
// back as UTF-8.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace pellora::kit {

class IniFile {
public:
    IniFile() = default;
    static IniFile Load(const std::string &path);  // missing file: empty
    static IniFile Parse(std::string_view bytes);

    // The first value of key in section; fallback when absent.
    std::string Get(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    bool Has(std::string_view section, std::string_view key) const;

private:
    std::map<std::string, std::map<std::string, std::string>> FSections;
};

}  // namespace pellora::kit
