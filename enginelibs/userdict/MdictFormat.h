// The MDict file layout (.mdx articles, .mdd resources), versions 1.2 and 2.0:
//
//   u32 BE  header length N
//   N bytes header: UTF-16LE XML, one element whose attributes describe the
//           file (GeneratedByEngineVersion, Encoding, Encrypted, Title, ...)
//   u32 LE  Adler-32 of the header bytes
//   key section header: block count, entry count, [2.0: key-block-info
//           unpacked size], key-block-info size, key blocks size; numbers are
//           u32 BE (1.2) or u64 BE (2.0); 2.0 adds a u32 BE Adler-32 of them
//   key block info: per key block its entry count, first and last key,
//           packed and unpacked size (2.0: itself a packed block)
//   key blocks: packed blocks of (record offset, NUL-terminated key)
//   record section header: block count, entry count, info size, blocks size
//   record block info: per record block packed and unpacked size
//   record blocks: packed blocks; the records, one after another, form one
//           stream that the keys' record offsets point into
//
// A packed block starts with a u32 LE type (0 stored, 1 LZO1X, 2 zlib) and
// the u32 BE Adler-32 of its unpacked bytes.
#pragma once

#include <cstdint>

namespace pellora::userdict::readers::mdict {

enum BlockType : std::uint32_t { Stored = 0, Lzo = 1, Zlib = 2 };

// The most one block, one header or one block table may unpack to; a file
// that claims more is refused (real blocks are tens of kilobytes).
constexpr std::uint64_t kMaxBlock = 64ull << 20;
constexpr std::uint64_t kMaxHeader = 4ull << 20;
// The most one resource may take when it spans record blocks.
constexpr std::uint64_t kMaxResource = 256ull << 20;
// Links (@@@LINK=) followed for one article before giving up.
constexpr int kMaxLinks = 16;

}  // namespace pellora::userdict::readers::mdict
