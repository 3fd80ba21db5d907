// The article file of a StarDict or dictd dictionary, or a DSL file: plain
// (.dict, .dsl) or dictzip-compressed (.dict.dz, .dsl.dz), read in pieces. A dictzip file is a gzip
// file whose extra field holds a table of its chunks (each at most 64 KiB
// of text, compressed on its own), so a piece is found without inflating
// what comes before it. A plain gzip file without that table is refused:
// reading it would mean inflating everything up to each article.
//
// Safe for use by several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pellora::userdict {

// The most one article may hold; a longer one is not read.
inline constexpr std::uint64_t kMaxArticleBytes = std::uint64_t(16) << 20;

class DataFile {
public:
    ~DataFile();
    // Nothing, with *error set, when the file cannot be opened or its
    // dictzip header is damaged.
    static std::unique_ptr<DataFile> Open(const std::string &path, std::string *error);

    // The text's size (uncompressed).
    std::uint64_t Size() const { return FSize; }
    // Bytes [offset, offset+size) of the text; nothing when that range lies
    // outside it, is longer than kMaxArticleBytes or cannot be inflated.
    std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size, std::string *error);

private:
    DataFile() = default;
    bool ReadRaw(std::uint64_t offset, std::size_t size, std::string &out) const;
    bool Chunk(std::size_t i, std::string &out, std::string *error);

    int FFd = -1;
    std::uint64_t FFileSize = 0;
    std::uint64_t FSize = 0;
    bool FZipped = false;
    std::uint32_t FChunkLen = 0;
    std::vector<std::uint64_t> FChunkOffsets;  // compressed offset of each chunk, plus the end

    std::mutex FMu;  // guards the last inflated chunk
    std::size_t FCachedChunk = SIZE_MAX;
    std::string FCached;
};

// A whole gzip-compressed file (.idx.gz), inflated to at most `limit` bytes;
// nothing, with *error set, when it is damaged or inflates to more.
std::optional<std::string> InflateGzipFile(const std::string &path, std::uint64_t limit, std::string *error);

}  // namespace pellora::userdict
