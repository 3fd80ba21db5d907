// Small helpers the dictionary-file readers share.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellora::userdict {

// A reference packs where an article lies in the text: offset in the high
// 40 bits, length in the low 24 (articles up to 16 MiB, files up to 1 TiB).
inline constexpr unsigned kRefLenBits = 24;
inline std::optional<std::uint64_t> PackRef(std::uint64_t offset, std::uint64_t size) {
    if (size >= (std::uint64_t(1) << kRefLenBits) || offset >= (std::uint64_t(1) << (64 - kRefLenBits)))
        return std::nullopt;
    return offset << kRefLenBits | size;
}
inline std::uint64_t RefOffset(std::uint64_t ref) { return ref >> kRefLenBits; }
inline std::uint64_t RefSize(std::uint64_t ref) { return ref & ((std::uint64_t(1) << kRefLenBits) - 1); }

inline bool IsFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether the bytes are valid UTF-8 (overlong forms and surrogates refused).
bool ValidUtf8(std::string_view s);
// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view s);

// A file beside the dictionary, named by an article: a relative path inside
// `folder` without "..", read whole when it is at most `limit` bytes.
std::optional<std::string> ReadResource(const std::string &folder, std::string_view name, std::uint64_t limit);

}  // namespace pellora::userdict
