// Files out of a zip archive (a DSL dictionary's .files.zip): the central
// directory read once, each file read and unpacked (stored or deflate) when
// it is asked for, its sizes and CRC checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "enginelibs/userdict/ReadersShared.h"

namespace pellora::userdict::readers {

class ResourceZip {
public:
    // The most one file may unpack to.
    static constexpr std::uint64_t kMaxFile = 64ull << 20;

    bool Open(const std::string &path, std::string *error);
    // A file by its name in the archive; a name that differs only in case
    // is found too.
    std::optional<std::string> File(std::string_view name);

private:
    struct Member {
        std::uint64_t HeaderOffset;
        std::uint64_t Packed;
        std::uint64_t Size;
        std::uint32_t Crc;
        unsigned Method;
    };
    BlockFile file_;
    std::unordered_map<std::string, Member> members_;
    std::unordered_map<std::string, std::string> folded_;  // lower-case name -> name
};

}  // namespace pellora::userdict::readers
