// dictzip files (.dz): gzip whose extra field holds a table of independently
// packed chunks, so that any part of the text unpacks without the parts
// before it. Also the plain-file form of the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enginelibs/userdict/ReadersShared.h"

namespace pellora::userdict::readers {

// Bytes of a text at offsets, whether the file is packed or not.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Up to `length` bytes at `offset` of the unpacked text (fewer at its
    // end); false with *error on a read or unpacking failure.
    virtual bool Read(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) = 0;
};

// A plain file, or a dictzip file when its name ends in ".dz".
std::unique_ptr<TextSource> OpenTextSource(const std::string &path, std::string *error);

class Dictzip final : public TextSource {
public:
    bool Open(const std::string &path, std::string *error);
    bool Read(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) override;

private:
    bool Chunk(std::size_t index, std::string *error);

    BlockFile file_;
    std::uint64_t chunkLength_ = 0;
    std::vector<std::uint64_t> chunkOffsets_;  // in the file; one more than chunks, the end last
    std::size_t cached_ = SIZE_MAX;
    std::string cache_;
};

}  // namespace pellora::userdict::readers
