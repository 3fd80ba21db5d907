// A compiled index mapped read-only into memory. Opening checks the header
// and the section table; the checksum of the whole file is verified on a
// thread of its own, once the first queries after a start are done (at once
// when someone waits for the verdict), so that no query waits for it (the readers bound every offset, so a damaged file can mislead a query
// answered before the verdict, never crash it). Once found damaged, the
// index says so and its owners drop it.
// Every MappedIndex of a process that opens the same file shares one mapping
// (the three engine libraries link this code as one shared library), so the
// dictionary data is mapped, checked and paged in once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "enginelibs/kit/IndexFormat.h"

#define PELLORA_INDEX_API __attribute__((visibility("default")))

namespace pellora::kit {

class PELLORA_INDEX_API MappedIndex {
public:
    MappedIndex() = default;
    ~MappedIndex();
    MappedIndex(const MappedIndex &) = delete;
    MappedIndex &operator=(const MappedIndex &) = delete;

    // Maps path (or takes the process's mapping of the same file) and checks
    // magic, version, kind, size and section bounds, then starts verifying
    // the checksum. False (with Error() saying why) leaves nothing mapped.
    bool Open(const std::string &path, std::uint32_t kind);
    bool IsOpen() const { return FMap != nullptr; }
    const std::string &Error() const { return FError; }
    // True once the checksum was found wrong (not while it is being checked).
    bool Damaged() const;
    // Waits for the checksum's verdict (verifying now rather than later);
    // true when the file is intact.
    bool WaitVerified() const;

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

    // How many distinct index files this process has mapped right now.
    static std::size_t MappedFiles();

    struct Mapping;

private:
    std::shared_ptr<const Mapping> FMap;
    std::string FError;
};

}  // namespace pellora::kit
