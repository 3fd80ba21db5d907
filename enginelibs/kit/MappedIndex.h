// A compiled index mapped read-only into memory and verified before use.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "enginelibs/kit/IndexFormat.h"

namespace pellora::kit {

class MappedIndex {
public:
    MappedIndex() = default;
    ~MappedIndex();
    MappedIndex(const MappedIndex &) = delete;
    MappedIndex &operator=(const MappedIndex &) = delete;

    // Maps path and checks magic, version, kind, size, section bounds and the
    // checksum. False (with Error() saying why) leaves nothing mapped.
    bool Open(const std::string &path, std::uint32_t kind);
    bool IsOpen() const { return FBase != nullptr; }
    const std::string &Error() const { return FError; }

    // A section as an array of T; empty when absent or misaligned for T.
    // The checksum guards against damage; the readers still bound every
    // offset they follow, since a file could be written by anyone.
    template <class T>
    std::span<const T> Array(std::uint32_t id) const {
        auto bytes = Bytes(id);
        if (bytes.size() % sizeof(T)) return {};
        return {reinterpret_cast<const T *>(bytes.data()), bytes.size() / sizeof(T)};
    }
    std::span<const char> Bytes(std::uint32_t id) const;

private:
    void Close();
    const char *FBase = nullptr;
    std::size_t FSize = 0;
    std::string FError;
};

}  // namespace pellora::kit
