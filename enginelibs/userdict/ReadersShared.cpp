/*
 * Carries a dictionary's bytes from disk to clean UTF-8 text. BlockFile hands out pieces of the
 * file, Inflate unpacks a compressed piece under a size cap, and Utf8Converter or CleanUtf8 turns
 * the result into UTF-8; the HTML, lower-case and big-endian helpers work on what comes out.
 * BlockFile must be opened before it is read. Functions with an error argument return false on
 * failure and accept null there, while the text functions cannot fail and put U+FFFD in place of
 * bad bytes.
 */
#include "enginelibs/userdict/ReadersShared.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace pellora::userdict::readers {

BlockFile::~BlockFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool BlockFile::Open(const std::string &path, std::string *error) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        if (error) *error = "cannot open " + BaseName(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Checks the descriptor already opened, not the path again, so the file tested is the file
    // read. Folders, pipes and devices are refused because size_ would mean nothing for them.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = BaseName(path) + " is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool BlockFile::ReadAt(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) const {
    // Testing the offset first keeps size_ - offset from wrapping, and subtracting avoids an
    // offset + length that could overflow. With 100 bytes, offset 90 and length 20, 20 > 10 is
    // refused. It also comes before the resize, so a wild length can't ask for more memory than
    // the file's size.
    if (fd_ < 0 || offset > size_ || length > size_ - offset) {
        if (error) *error = "the file is shorter than its own tables say (truncated or damaged)";
        return false;
    }
    out.resize(length);
    std::uint64_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked, so the loop goes on from done. It leaves the
        // descriptor's position alone. A result of 0 means the file has shrunk since Open measured
        // it.
        const ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = n < 0 ? std::string("read error: ") + std::strerror(errno) : "the file ended early";
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool Inflate(std::string_view in, Wrap wrap, std::uint64_t limit, bool exact, std::string &out, std::string *error) {
    z_stream zs{};
    // zlib takes the wrapper from the window bits: 15 expects a zlib header, -15 bare deflate
    // data, and 16 added to 15 a gzip header.
    const int bits = wrap == Wrap::Zlib ? 15 : wrap == Wrap::Raw ? -15 : 15 + 16;
    if (inflateInit2(&zs, bits) != Z_OK) {
        if (error) *error = "out of memory";
        return false;
    }
    out.clear();
    // Grows as the data comes, never past the limit: a small block that
    // claims to hold gigabytes only costs what it really holds up to it.
    std::uint64_t capacity = std::min<std::uint64_t>(exact ? limit : std::max<std::uint64_t>(in.size() * 4, 4096), limit);
    out.resize(capacity);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    std::uint64_t produced = 0;
    bool tooBig = false;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= limit) {
                // Full: anything more is past the limit.
                unsigned char probe;
                // The output is full, but the stream may still have its end marker and checksum to
                // read. One spare byte lets inflate get there: if the byte stays unused, rc tells
                // whether the stream ended properly; if it is filled, the data passes the limit.
                zs.next_out = &probe;
                zs.avail_out = 1;
                rc = inflate(&zs, Z_NO_FLUSH);
                if (zs.avail_out == 0) tooBig = true;
                break;
            }
            // Grows 4096 to 12288 to 28672 and so on, with the last step cut to the limit.
            out.resize(std::min<std::uint64_t>(out.size() * 2 + 4096, limit));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        // avail_out is a 32-bit count, so a larger buffer is offered in pieces of at most 1 GiB
        // and the loop comes back for the rest.
        zs.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size() - produced, 1u << 30));
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc != Z_OK) break;
        // Both conditions are needed: with the output full, inflate may still hold data to write
        // even though all input is taken.
        if (zs.avail_in == 0 && zs.avail_out != 0) break;  // input ended without a stream end
    }
    inflateEnd(&zs);
    out.resize(produced);
    if (tooBig) {
        if (error) *error = "compressed data unpacks to more than the " + std::to_string(limit) + " bytes it may have";
        return false;
    }
    if (rc != Z_STREAM_END) {
        if (error) *error = rc == Z_OK || rc == Z_BUF_ERROR ? "compressed data ends early" : "compressed data is damaged";
        return false;
    }
    if (exact && produced != limit) {
        if (error) *error = "compressed data unpacks to " + std::to_string(produced) + " bytes, not the " +
                            std::to_string(limit) + " the file says";
        return false;
    }
    return true;
}

namespace {

// The length of the valid UTF-8 sequence at p, or 0.
std::size_t Utf8SequenceAt(const unsigned char *p, std::size_t n) {
    // Needs n to be at least 1. The lead byte gives the length and the first bits of the code
    // point.
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Smallest code point allowed for each length, indexed by len, which refuses overlong forms:
    // C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as well.
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string CleanUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t len = Utf8SequenceAt(p + i, bytes.size() - i);
        if (len == 0) {
            out += kReplacement;
            // Moves on one byte only, so a good character after a broken sequence survives: E2 82
            // 41 gives two U+FFFD and then "A".
            ++i;
        } else {
            out.append(bytes.data() + i, len);
            i += len;
        }
    }
    return out;
}

Utf8Converter::Utf8Converter(std::string encoding) : encoding_(std::move(encoding)) {
    std::string upper = encoding_;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "UTF-8" || upper == "UTF8") {
        utf8_ = true;
        return;
    }
    iconv_t cd = iconv_open("UTF-8", encoding_.c_str());
    // iconv_open reports failure as -1, not null. cd_ stays null then, which is what Valid and the
    // destructor test.
    if (cd != reinterpret_cast<iconv_t>(-1)) cd_ = cd;
}

Utf8Converter::~Utf8Converter() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

bool Utf8Converter::Valid() const { return utf8_ || cd_; }

std::string Utf8Converter::operator()(std::string_view bytes) {
    // An encoding iconv does not know ends up here too, with its bytes treated as UTF-8.
    if (utf8_ || !cd_) return CleanUtf8(bytes);
    auto cd = static_cast<iconv_t>(cd_);
    // Returns the descriptor to its initial state, so a shift state left by the previous text
    // can't affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    // Units of the input: a bad one is skipped whole.
    const std::size_t unit = encoding_.find("16") != std::string::npos ? 2 : 1;
    while (inLeft > 0) {
        char *o = out.data() + used;
        std::size_t oLeft = out.size() - used;
        const std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        used = out.size() - oLeft;
        if (rc != static_cast<std::size_t>(-1)) break;
        // iconv has already moved in and inLeft past what it converted, so after growing the
        // buffer the loop carries on from there.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            if (out.size() - used < 3) out.resize(out.size() * 2);
            std::memcpy(out.data() + used, kReplacement.data(), 3);
            used += 3;
            // In UTF-16 a skip of one byte would put every later pair out of step, hence two bytes
            // there.
            const std::size_t skip = std::min(unit, inLeft);
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {  // an incomplete sequence at the end
            if (out.size() - used < 3) out.resize(out.size() + 3);
            std::memcpy(out.data() + used, kReplacement.data(), 3);
            used += 3;
            break;
        }
    }
    out.resize(used);
    return out;
}

void AppendEscaped(std::string &out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

std::string DecodeHtmlEntities(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // Takes at most 11 letters, digits or "#" as the name, so a stray "&" in running text
        // costs a short look ahead.
        std::size_t j = i + 1;
        while (j < s.size() && j - i < 12 && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '#')) ++j;
        const std::string_view name = s.substr(i + 1, j - i - 1);
        const bool semi = j < s.size() && s[j] == ';';
        std::uint32_t cp = 0;
        if (name == "amp") cp = '&';
        else if (name == "lt") cp = '<';
        else if (name == "gt") cp = '>';
        else if (name == "quot") cp = '"';
        else if (name == "apos") cp = '\'';
        else if (name == "nbsp") cp = 0xA0;
        else if (name == "colon") cp = ':';
        else if (name == "sol") cp = '/';
        else if (name == "Tab" || name == "NewLine") cp = ' ';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits(name.substr(hex ? 2 : 1));
            // Eight digits at most keep stoul from overflowing 32 bits, even for FFFFFFFF in hex.
            if (!digits.empty() && digits.size() <= 8 &&
                std::all_of(digits.begin(), digits.end(), [&](char c) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c));
                }))
                cp = static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
            // A number that is no valid code point becomes U+FFFD, while zero stays zero and so is
            // left as written.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = cp ? 0xFFFD : 0;
        }
        if (cp == 0) {
            // Only the "&" is written here; the characters after it are copied by the next rounds
            // as plain text.
            out += '&';
            continue;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Writes the code point as UTF-8 by hand: U+00A0 becomes C2 A0.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        // The loop's ++i follows, so i stops on the last character used. "&lt;b" goes on at "b",
        // and "&lt b", which lacks the semicolon, at the space. Output is not scanned again:
        // "&amp;lt;" gives "&lt;".
        i = semi ? j : j - 1;
    }
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string BaseName(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint32_t ReadBigEndian32(const unsigned char *p) {
    // Needs four readable bytes at p. The casts come before the shifts because a byte of 0x80 or
    // more would overflow a signed int when shifted by 24.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t ReadBigEndian64(const unsigned char *p) {
    return (std::uint64_t(ReadBigEndian32(p)) << 32) | ReadBigEndian32(p + 4);
}

}  // namespace pellora::userdict::readers
