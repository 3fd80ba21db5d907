/*
 * Checks and converts text encodings, and reads files that articles refer to without letting the
 * name leave the dictionary's folder.
 */
#include "enginelibs/userdict/Common.h"

#include <fstream>

namespace pellora::userdict {

bool ValidUtf8(std::string_view s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 get length 0, as they could only start overlong forms. Bytes from 0xF5 up
        // get 3 here and are refused by the next test.
        int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (!len || (c >= 0xF5) || i + len > n) return false;
        std::uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong. Two-byte forms need no
        // such test, since 0xC2 already gives at least 0x80.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // 0xE9 becomes C3 A9: its top two bits go into the first byte, the low six into the
            // second.
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> ReadResource(const std::string &folder, std::string_view name, std::uint64_t limit) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
    // No part may climb out of the folder.
    std::size_t start = 0;
    // Whole parts are compared, so "a..b" passes and "a/../b" does not.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return std::nullopt;
        start = slash + 1;
    }
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    // The size is tested before the buffer is allocated.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string data(std::size_t(st.st_size), '\0');
    if (!in.read(data.data(), std::streamsize(data.size()))) return std::nullopt;
    return data;
}

}  // namespace pellora::userdict
