// DSL dictionaries (ABBYY Lingvo's source format): .dsl or dictzip-packed
// .dsl.dz, in UTF-16 (either byte order) or UTF-8, with resources from a
// .files.zip archive or a .files folder beside them.
//
// The file is read line by line in blocks, never whole. A headword's
// reference is the offset of its article's first headword line in the
// unpacked text (shifted left by 16) and which of the article's headword
// lines it is (the low 16 bits).
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "enginelibs/userdict/DataFile.h"
#include "enginelibs/userdict/DslMarkup.h"
#include "enginelibs/userdict/Reader.h"
#include "enginelibs/userdict/ReadersShared.h"
#include "enginelibs/userdict/ResourceZip.h"

namespace pellora::userdict {
namespace {

using namespace readers;

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// message.
bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// The most one line, and one article, may take; longer ones are cut.
constexpr std::size_t kMaxLine = 1 << 20;
// Read tests this before each line, so the last line taken can carry an article somewhat past it.
constexpr std::size_t kMaxArticle = 8 << 20;
// A reference keeps the offset in its upper 48 bits, so larger offsets would lose bits in the
// shift.
constexpr std::uint64_t kMaxOffset = 1ull << 48;

enum class Encoding { Utf8, Utf16Le, Utf16Be };

// The text of a .dsl file, or of a .dsl.dz one unpacked chunk by chunk.
class TextSource {
public:
    explicit TextSource(std::unique_ptr<DataFile> file) : file_(std::move(file)) {}
    // Up to `length` bytes at `offset` (fewer at the end); false with
    // *error when they cannot be read or unpacked.
    bool Read(std::uint64_t offset, std::uint64_t length, std::string &out, std::string *error) {
        out.clear();
        // An offset at or past the end is a success with empty text, which LineReader::Fill takes
        // as the end of the file.
        if (offset >= file_->Size()) return true;
        std::string why;
        auto piece = file_->Read(offset, std::min(length, file_->Size() - offset), &why);
        if (!piece) return Fail(error, why);
        out = std::move(*piece);
        return true;
    }

private:
    std::unique_ptr<DataFile> file_;
};

// Lines of the text in its own encoding, each with the offset it starts at.
class LineReader {
public:
    // `start` must lie on a character boundary, as UTF-16 is scanned in two-byte steps from there.
    // The source is held by reference and must outlive the reader.
    LineReader(TextSource &source, std::uint64_t start, Encoding encoding)
        : source_(source), bufferStart_(start), unit_(encoding == Encoding::Utf8 ? 1 : 2), encoding_(encoding) {}

    // False at the end of the text, or on an error (then *error is set).
    bool Next(std::string &line, std::uint64_t &offset, std::string *error) {
        // Each pass tries, in order, a line ending in the buffer, the length limit and the end of
        // the text, and only then reads more.
        while (true) {
            const std::size_t nl = FindNewline();
            if (nl != std::string::npos) {
                offset = bufferStart_ + pos_;
                Take(line, nl - pos_);
                pos_ = nl + unit_;
                Compact();
                return true;
            }
            // The piece handed out is kMaxLine bytes, an even number, so no UTF-16 unit is split.
            // The rest of the line is dropped, and the next call starts on a fresh line.
            if (buffer_.size() - pos_ > kMaxLine) {  // a line without end: cut
                offset = bufferStart_ + pos_;
                Take(line, kMaxLine);
                SkipPastNewline(error);
                return true;
            }
            if (ended_) {
                // A last line without a line feed still counts as a line; only an empty remainder
                // ends the reading.
                if (pos_ >= buffer_.size()) return false;
                offset = bufferStart_ + pos_;
                Take(line, buffer_.size() - pos_);
                pos_ = buffer_.size();
                return true;
            }
            if (!Fill(error)) return false;
        }
    }

private:
    std::size_t FindNewline() const {
        // Stepping by whole units keeps a line feed from being seen across two characters: in
        // big-endian UTF-16, U+0100 U+0A05 is 01 00 0A 05, whose middle bytes look like one.
        for (std::size_t i = pos_; i + unit_ <= buffer_.size(); i += unit_) {
            if (unit_ == 1) {
                // In UTF-8 the byte 0x0A cannot be part of a longer character, so one plain search
                // settles it, found or not.
                const auto nl = buffer_.find('\n', i);
                return nl;
            }
            const char lo = encoding_ == Encoding::Utf16Le ? buffer_[i] : buffer_[i + 1];
            const char hi = encoding_ == Encoding::Utf16Le ? buffer_[i + 1] : buffer_[i];
            if (lo == '\n' && hi == 0) return i;
        }
        return std::string::npos;
    }

    void Take(std::string &line, std::size_t length) {
        // Drops half a UTF-16 unit, which can only be left over where the text ends on an odd
        // byte.
        length -= length % unit_;
        line.assign(buffer_, pos_, length);
        // A carriage return before the line feed.
        if (unit_ == 1 && !line.empty() && line.back() == '\r') line.pop_back();
        if (unit_ == 2 && line.size() >= 2) {
            const char lo = encoding_ == Encoding::Utf16Le ? line[line.size() - 2] : line.back();
            const char hi = encoding_ == Encoding::Utf16Le ? line.back() : line[line.size() - 2];
            if (lo == '\r' && hi == 0) line.resize(line.size() - 2);
        }
    }

    void SkipPastNewline(std::string *error) {
        // Next calls this only with more than kMaxLine bytes unread, so the position stays inside
        // the buffer.
        pos_ += kMaxLine;
        while (true) {
            const std::size_t nl = FindNewline();
            if (nl != std::string::npos) {
                pos_ = nl + unit_;
                Compact();
                return;
            }
            // All that was searched is given up except half a UTF-16 unit: with 5 bytes left, pos_
            // moves by 4 and the fifth byte waits for its partner.
            pos_ = buffer_.size() - (buffer_.size() - pos_) % unit_;
            Compact();
            if (ended_ || !Fill(error)) return;
        }
    }

    bool Fill(std::string *error) {
        std::string more;
        // Small reads first: one article is mostly a few hundred bytes.
        if (!source_.Read(bufferStart_ + buffer_.size(), fill_, more, error)) return false;
        // The block size doubles from 2048 up to 65536 bytes, so a long scan soon reads in large
        // pieces while a single article stays cheap.
        fill_ = std::min<std::size_t>(fill_ * 2, 64 * 1024);
        // Only an empty read marks the end; a short one does not. Next then makes one more pass to
        // hand out what is left.
        if (more.empty()) ended_ = true;
        buffer_ += more;
        return true;
    }

    // Drops consumed bytes once there are at least 64 KiB of them, rather than moving the buffer
    // after every line. bufferStart_ grows by what is erased, so bufferStart_ + pos_ remains the
    // text offset of the next unread byte.
    void Compact() {
        if (pos_ >= 64 * 1024) {
            buffer_.erase(0, pos_);
            bufferStart_ += pos_;
            pos_ = 0;
        }
    }

    TextSource &source_;
    std::string buffer_;
    std::uint64_t bufferStart_;
    std::size_t pos_ = 0;
    std::size_t fill_ = 2048;
    bool ended_ = false;
    unsigned unit_;
    Encoding encoding_;
};

// Indentation alone tells body lines from headword lines, so this must see the line before its
// leading white space is removed.
bool Indented(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// An empty line is blank too, since all_of holds for an empty range.
bool Blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

std::string StripBom(std::string line) {
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    return line;
}

// Compares without regard to ASCII case, but lowers only the end of `s`: `tail` must be given in
// lower case.
bool EndsWith(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    std::string end = s.substr(s.size() - tail.size());
    for (char &c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

// Open finds the encoding and the header's facts, ForEachHeadword hands out keys with references,
// and Read turns such a reference back into an article. The last two each scan with a LineReader
// of their own, so no reading position is kept between calls, and both must split the text into
// articles by the same rules.
class DslReader final : public Reader {
public:
    bool Open(const std::string &path, std::string *error);
    const DictInfo &Info() const override { return info_; }
    bool ForEachHeadword(const std::function<bool(std::string_view, std::uint64_t)> &fn, std::string *error) override;
    std::optional<Article> Read(std::uint64_t ref, std::string *error) override;
    std::optional<std::string> Resource(std::string_view name) override;

private:
    // Recursive because ForEachHeadword holds it while calling `fn`, which may call Read or
    // Resource on the same thread.
    std::recursive_mutex mutex_;
    std::string base_;  // the path without .dsl / .dsl.dz
    DictInfo info_;
    std::unique_ptr<TextSource> source_;
    Encoding encoding_ = Encoding::Utf8;
    std::uint64_t start_ = 0;  // after the byte order mark
    std::unique_ptr<Utf8Converter> text_;
    bool resourcesOpened_ = false;
    std::unique_ptr<ResourceZip> zip_;
    // Empty when no resource folder was found.
    std::string folder_;
};

bool DslReader::Open(const std::string &path, std::string *error) {
    const std::string name = BaseName(path);
    std::string openError;
    auto file = DataFile::Open(path, &openError);
    if (!file) return Fail(error, openError);
    source_ = std::make_unique<TextSource>(std::move(file));
    base_ = path;
    // Two steps, in this order: "a.dsl.dz" becomes "a.dsl" and then "a"; a plain "a.dsl" needs
    // only the second.
    if (EndsWith(base_, ".dz")) base_.resize(base_.size() - 3);
    if (EndsWith(base_, ".dsl")) base_.resize(base_.size() - 4);
    std::string head;
    if (!source_->Read(0, 4, head, error)) return Fail(error, name + ": " + (error ? *error : std::string()));
    const auto *b = reinterpret_cast<const unsigned char *>(head.data());
    if (head.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding_ = Encoding::Utf16Le;
        start_ = 2;
    } else if (head.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding_ = Encoding::Utf16Be;
        start_ = 2;
    } else if (head.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        start_ = 3;
    } else if (head.size() >= 2 && b[0] != 0 && b[1] == 0) {
        encoding_ = Encoding::Utf16Le;
    } else if (head.size() >= 2 && b[0] == 0 && b[1] != 0) {
        encoding_ = Encoding::Utf16Be;
    }
    text_ = std::make_unique<Utf8Converter>(encoding_ == Encoding::Utf8      ? "UTF-8"
                                            : encoding_ == Encoding::Utf16Le ? "UTF-16LE"
                                                                             : "UTF-16BE");
    info_.Format = "DSL";
    info_.Path = path;
    // The file's own name stands in until a #NAME line with a value replaces it.
    info_.Name = BaseName(base_);
    // The header: lines of "#NAME value" before the first article.
    LineReader lines(*source_, start_, encoding_);
    std::string raw;
    std::uint64_t offset;
    bool any = false;
    std::string why;
    // Stops at the first line that is neither blank nor starts with '#', and after 64 lines at the
    // latest, so a file of another kind is not read through.
    for (int n = 0; n < 64 && lines.Next(raw, offset, &why); ++n) {
        const std::string line = StripBom((*text_)(raw));
        if (Blank(line)) continue;
        if (line[0] != '#') break;
        any = true;
        const auto space = line.find_first_of(" \t");
        // For "#NAME x" the space is at 5, so the key is the 4 characters from position 1.
        const std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (key == "NAME" && !value.empty()) info_.Name = value;
        else if (key == "INDEX_LANGUAGE") info_.SourceLang = readers::dsl::LanguageCode(value);
        else if (key == "CONTENTS_LANGUAGE") info_.TargetLang = readers::dsl::LanguageCode(value);
    }
    // Next returns false both at the end and on an error; only `why` tells them apart.
    if (!why.empty()) return Fail(error, name + ": " + why);
    if (!any) return Fail(error, name + " is not a DSL dictionary (no #NAME header)");
    return true;
}

// Scans the whole text and calls `fn` for every key of every headword line, with the lock held
// throughout. When `fn` returns false the scan stops, and that counts as success.
bool DslReader::ForEachHeadword(const std::function<bool(std::string_view, std::uint64_t)> &fn, std::string *error) {
    std::lock_guard lock(mutex_);
    LineReader lines(*source_, start_, encoding_);
    std::string raw;
    std::uint64_t offset = 0, article = 0;
    // `gap` starts true so that the first headword line opens an article.
    bool header = true, inComment = false, body = false, gap = true;
    unsigned index = 0;
    std::string why;
    while (lines.Next(raw, offset, &why)) {
        std::string line = StripBom((*text_)(raw));
        if (header) {
            // Only the leading run of '#' lines is skipped; after it, a line that starts with '#'
            // is treated like any other.
            if (!line.empty() && line[0] == '#') continue;
            header = false;
        }
        // Comments go before the blank and indent tests, and `inComment` carries over to the next
        // line. A line holding nothing but a comment therefore counts as an empty one, here and in
        // Read.
        line = readers::dsl::StripComments(line, inComment);
        if (Blank(line)) {
            gap = true;
            continue;
        }
        if (Indented(line)) {
            body = true;
            continue;
        }
        // A headword line: a new article after a body or an empty line,
        // else another headword of the same one.
        if (body || gap) {
            if (offset >= kMaxOffset) return Fail(error, "the dictionary is too large");
            article = offset;
            // The index stops at 65535 so that it cannot spill into the offset bits; headword
            // lines beyond that share the last index.
            index = 0;
        } else if (index < 0xFFFF) {
            ++index;
        }
        body = gap = false;
        // One line can give several keys, all with the same reference. The second headword line of
        // an article at offset 1000 gets 1000 * 65536 + 1 = 65536001.
        for (const std::string &key : readers::dsl::ParseHeadword(line).Keys)
            if (!fn(key, (article << 16) | index)) return true;
    }
    if (!why.empty()) return Fail(error, why);
    return true;
}

// Collects the headword lines and body lines from the article's offset up to the next article,
// then renders them. The offset must come from ForEachHeadword, as scanning starts there with no
// comment open.
std::optional<Article> DslReader::Read(std::uint64_t ref, std::string *error) {
    std::lock_guard lock(mutex_);
    const std::uint64_t offset = ref >> 16;
    const unsigned index = ref & 0xFFFF;
    LineReader lines(*source_, offset, encoding_);
    std::string raw;
    std::uint64_t at;
    std::vector<std::string> headwords, body;
    std::size_t size = 0;
    bool inComment = false;
    std::string why;
    bool gap = false;
    while (size < kMaxArticle && lines.Next(raw, at, &why)) {
        const std::string line = readers::dsl::StripComments(StripBom((*text_)(raw)), inComment);
        // An empty line does not end the article by itself: indented lines after it still belong
        // to the body.
        if (Blank(line)) {
            gap = true;
            continue;
        }
        if (!Indented(line)) {
            // The counterpart of the `body || gap` test in ForEachHeadword. If the two differed,
            // the index in a reference would point at the wrong headword line.
            if (!body.empty() || (gap && !headwords.empty())) break;  // the next article
            headwords.push_back(line);
            gap = false;
            continue;
        }
        // A body line before any headword means the offset is not an article's start; the index
        // test below then reports it.
        if (headwords.empty()) break;
        std::string text = line;
        // Blank lines were passed over above, so a character other than space or tab is found.
        text.erase(0, text.find_first_not_of(" \t"));
        size += text.size();
        body.push_back(std::move(text));
    }
    if (!why.empty()) {
        Fail(error, why);
        return std::nullopt;
    }
    if (index >= headwords.size()) {
        Fail(error, "no such entry");
        return std::nullopt;
    }
    Article article;
    article.Headword = readers::dsl::ParseHeadword(headwords[index]).Display;
    // The title is the headword line asked for, but "~" in the body stands for the article's first
    // headword, whichever line led here.
    const readers::dsl::Headword first = readers::dsl::ParseHeadword(headwords[0]);
    article.Body = readers::dsl::BodyToHtml(body, first.Keys.empty() ? first.Display : first.Keys[0]);
    article.Kind = BodyKind::Html;
    return article;
}

std::optional<std::string> DslReader::Resource(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (!resourcesOpened_) {
        // Set before looking, so the search for an archive or folder happens once, at the first
        // request, even when it finds nothing.
        resourcesOpened_ = true;
        struct stat st {};
        for (const std::string &zip : {base_ + ".dsl.files.zip", base_ + ".files.zip"}) {
            if (::stat(zip.c_str(), &st) != 0) continue;
            auto z = std::make_unique<ResourceZip>();
            // An archive that exists but does not open is passed over, and the next name is tried.
            if (z->Open(zip, nullptr)) {
                zip_ = std::move(z);
                break;
            }
        }
        for (const std::string &dir : {base_ + ".dsl.files", base_ + ".files"})
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                folder_ = dir;
                break;
            }
    }
    // Only names inside the dictionary's files: no absolute paths, no "..".
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) return std::nullopt;
    std::size_t startPart = 0;
    // Each part between slashes is checked, so "a/../b" is refused while "a..b" passes. The step
    // past `end` takes startPart beyond the size after the last part, which ends the loop.
    while (startPart <= path.size()) {
        auto end = path.find('/', startPart);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(startPart, end - startPart);
        if (part == ".." || part == ".") return std::nullopt;
        startPart = end + 1;
    }
    // The archive comes first; the folder is asked only when the archive is absent or lacks the
    // file.
    if (zip_)
        if (auto data = zip_->File(path)) return data;
    if (!folder_.empty()) {
        BlockFile file;
        if (!file.Open(folder_ + "/" + path, nullptr) || file.Size() > ResourceZip::kMaxFile) return std::nullopt;
        std::string data;
        if (file.ReadAt(0, file.Size(), data, nullptr)) return data;
    }
    return std::nullopt;
}

}  // namespace

// Returns a reader that is ready for use, or null with the reason in *error.
std::unique_ptr<Reader> OpenDsl(const std::string &dslPath, std::string *error) {
    auto reader = std::make_unique<DslReader>();
    if (!reader->Open(dslPath, error)) return nullptr;
    return reader;
}

}  // namespace pellora::userdict
