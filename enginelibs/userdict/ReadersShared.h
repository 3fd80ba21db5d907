// What the MDict and DSL readers share: a file read in checked pieces, text
// conversion to UTF-8 through iconv, capped inflation and HTML escaping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellora::userdict::readers {

// A file opened for reading at offsets; every read is checked against its
// size, so a wrong offset in a dictionary ends in an error, never a read
// past the end.
class BlockFile {
public:
    BlockFile() = default;
    BlockFile(const BlockFile &) = delete;
    BlockFile &operator=(const BlockFile &) = delete;
    ~BlockFile();

    bool Open(const std::string &path, std::string *error);
    std::uint64_t Size() const { return size_; }
    // Reads exactly `length` bytes at `offset` into `out`.
    bool ReadAt(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Inflates zlib (`Wrap::Zlib`), raw deflate or gzip data into `out`; fails
// when the result would pass `limit` bytes, or, when `exact` is set, when it
// is not exactly `limit` bytes long.
enum class Wrap { Zlib, Raw, Gzip };
bool Inflate(std::string_view in, Wrap wrap, std::uint64_t limit, bool exact, std::string &out, std::string *error);

// Text in one encoding (an iconv name) as UTF-8; bytes that are not valid
// in it become U+FFFD. UTF-8 input is only checked. One converter is used
// by one thread at a time.
class Utf8Converter {
public:
    explicit Utf8Converter(std::string encoding);
    Utf8Converter(const Utf8Converter &) = delete;
    Utf8Converter &operator=(const Utf8Converter &) = delete;
    ~Utf8Converter();
    bool Valid() const;  // false when iconv does not know the encoding
    std::string operator()(std::string_view bytes);

private:
    std::string encoding_;
    bool utf8_ = false;
    void *cd_ = nullptr;  // iconv_t
};
// Valid UTF-8, with every bad sequence replaced by U+FFFD.
std::string CleanUtf8(std::string_view bytes);

// Appends text with &, <, >, " and ' escaped.
void AppendEscaped(std::string &out, std::string_view text);

// HTML character references (&amp;, &#33;, &#x21;, a few names) as the
// characters they stand for; an unknown one stays as it is.
std::string DecodeHtmlEntities(std::string_view text);

// A-Z as a-z, the other bytes as they are.
std::string AsciiLower(std::string_view text);

// The file name without its folder ("a/b/c.mdx" -> "c.mdx").
std::string BaseName(const std::string &path);

std::uint32_t ReadBigEndian32(const unsigned char *p);
std::uint64_t ReadBigEndian64(const unsigned char *p);

}  // namespace pellora::userdict::readers
