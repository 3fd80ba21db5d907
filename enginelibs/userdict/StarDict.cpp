// StarDict 2.4.2 and 3.0.0: the .ifo names the dictionary; the .idx (or
// .idx.gz) lists headwords with the offset and size of their article in
// the .dict (or dictzip .dict.dz); the .syn adds synonyms pointing at .idx
// entries; pictures and sounds lie in res/ beside the .ifo.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "enginelibs/userdict/Common.h"
#include "enginelibs/userdict/DataFile.h"
#include "enginelibs/userdict/Markup.h"
#include "enginelibs/userdict/Reader.h"

namespace pellora::userdict {
namespace {

// The longest .ifo we read, and the most a .idx or .syn may hold.
constexpr std::uint64_t kMaxIfoBytes = 1 << 20;
constexpr std::uint64_t kMaxListBytes = std::uint64_t(4) << 30;
// Longer headwords are not reported, but their entries keep their number and can still be reached
// through a synonym.
constexpr std::size_t kMaxHeadwordBytes = 1024;
constexpr std::uint64_t kMaxResourceBytes = std::uint64_t(64) << 20;

// Reads a big-endian number: 00 00 01 02 is 258. The caller must have checked that four bytes are
// there. The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not
// fit an int.
std::uint32_t Be32(const unsigned char *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A whole file mapped read-only (or inflated from .gz into memory).
class Bytes {
public:
    // An object owns its mapping and must not be copied, or the same pages would be unmapped
    // twice; LoadList therefore fills one by reference.
    ~Bytes() {
        if (FMap) ::munmap(FMap, FSize);
    }
    bool Map(const std::string &path, std::string *error) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            *error = "cannot open " + path;
            return false;
        }
        if (std::uint64_t(st.st_size) > kMaxListBytes) {
            ::close(fd);
            *error = path + ": too large";
            return false;
        }
        FSize = std::size_t(st.st_size);
        // mmap refuses a length of zero, so an empty file is not mapped: FMap stays null, View
        // gives the empty FOwned, and Map still succeeds.
        if (FSize) {
            void *p = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                *error = "cannot map " + path;
                return false;
            }
            // Set after the MAP_FAILED check, so that the destructor unmaps nothing but a real
            // mapping. The mapping outlives the descriptor, which can be closed right away.
            FMap = p;
            ::madvise(p, FSize, MADV_SEQUENTIAL);
        }
        ::close(fd);
        return true;
    }
    // For an object that has no mapping: View prefers FMap when it is set.
    void Take(std::string s) {
        FOwned = std::move(s);
        FSize = FOwned.size();
    }
    // The view is valid as long as this object lives.
    std::string_view View() const {
        return FMap ? std::string_view(static_cast<const char *>(FMap), FSize) : std::string_view(FOwned);
    }

private:
    void *FMap = nullptr;
    std::size_t FSize = 0;
    std::string FOwned;
};

// A list file (.idx, .syn): plain, or gzip-compressed beside it.
bool LoadList(const std::string &base, const char *ext, std::uint64_t limit, Bytes &out, std::string *error,
              bool *present) {
    const std::string plain = base + ext, gz = plain + ".gz";
    *present = true;
    // The plain file wins when both exist. The limit applies to the unpacked .gz; a plain file is
    // held to kMaxListBytes inside Map.
    if (IsFile(plain)) return out.Map(plain, error);
    if (IsFile(gz)) {
        auto data = InflateGzipFile(gz, limit, error);
        if (!data) return false;
        out.Take(std::move(*data));
        return true;
    }
    *present = false;
    // No file at all: error is left alone and present is false, which lets the caller tell a
    // missing optional .syn from one that cannot be read.
    return false;
}

// Load must succeed before anything else is called: it sets the offset width, the part types and
// FData, which the other methods use unchecked. ForEachHeadword then hands out each headword with
// a ref, the article's offset and size packed into one number, and Read unpacks such a ref,
// fetches the bytes, splits them into typed parts and composes the body. The index is not kept in
// memory between calls.
class StarDictReader : public Reader {
public:
    const DictInfo &Info() const override { return FInfo; }

    bool Load(const std::string &ifoPath, std::string *error) {
        FInfo.Path = ifoPath;
        FInfo.Format = "StarDict";
        // Takes off the four characters of ".ifo"; the other file names are built on what is left.
        FBase = ifoPath.substr(0, ifoPath.size() - 4);
        const auto slash = ifoPath.rfind('/');
        FFolder = slash == std::string::npos ? "." : ifoPath.substr(0, slash);
        struct stat st {};
        if (::stat(ifoPath.c_str(), &st) != 0 || std::uint64_t(st.st_size) > kMaxIfoBytes) {
            *error = "not a StarDict .ifo file (missing or too large)";
            return false;
        }
        std::ifstream in(ifoPath, std::ios::binary);
        std::string line;
        if (!std::getline(in, line)) {
            *error = "empty .ifo file";
            return false;
        }
        // Some files begin with a UTF-8 byte order mark, which would make the comparison of the
        // first line fail.
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line != "StarDict's dict ifo file") {
            *error = "not a StarDict .ifo file (its first line is wrong)";
            return false;
        }
        std::string version, wordcount, idxfilesize, offsetbits, dicttype;
        // The fields are collected first and checked after the loop, so their order in the file
        // does not matter. Of a repeated key the last value counts, and unknown keys are passed
        // over.
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            // Split at the first "=", so a description may contain more of them.
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "version") version = value;
            else if (key == "bookname") FInfo.Name = value;
            else if (key == "wordcount") wordcount = value;
            else if (key == "synwordcount") FSynCount = ParseCount(value);
            else if (key == "idxfilesize") idxfilesize = value;
            else if (key == "idxoffsetbits") offsetbits = value;
            else if (key == "sametypesequence") FSameTypes = value;
            else if (key == "description") FInfo.Description = ReplaceBr(value);
            else if (key == "dicttype") dicttype = value;
            else if (key == "lang") ReadLangs(value);
        }
        if (version != "2.4.2" && version != "3.0.0") {
            *error = version.empty() ? "its .ifo names no version" : "StarDict version " + version + " is not supported";
            return false;
        }
        if (!dicttype.empty()) {
            *error = "StarDict dictionaries of type \"" + dicttype + "\" are not supported";
            return false;
        }
        // 64-bit offsets go with version 3.0.0; in a 2.4.2 file the same value ends in the error
        // below.
        if (offsetbits == "64" && version == "3.0.0") FOffsetBytes = 8;
        else if (!offsetbits.empty() && offsetbits != "32") {
            *error = "idxoffsetbits=" + offsetbits + " is not supported";
            return false;
        }
        FInfo.Entries = ParseCount(wordcount);
        FIdxSize = ParseCount(idxfilesize);
        // FIdxSize also becomes the limit for unpacking .idx.gz, so it is bounded here.
        if (wordcount.empty() || idxfilesize.empty() || FIdxSize > kMaxListBytes) {
            *error = "its .ifo lacks wordcount or idxfilesize";
            return false;
        }
        // Split reads the case of each letter to tell text from sized data. An empty sequence
        // passes and means that each part names its own type.
        for (char t : FSameTypes)
            if (!std::isalpha(static_cast<unsigned char>(t))) {
                *error = "its sametypesequence is not valid";
                return false;
            }
        // Falls back to the file's name: "/d/eng.ifo" has 10 characters and its slash at 2, so 10
        // - 2 - 5 = 3 characters from 3 on, "eng". Without a slash npos wraps round: the start is
        // 0 and the length the size less 4.
        if (!ValidUtf8(FInfo.Name) || FInfo.Name.empty()) FInfo.Name = ifoPath.substr(slash + 1, ifoPath.size() - slash - 5);
        // The articles: .dict or .dict.dz.
        const std::string dict = IsFile(FBase + ".dict") ? FBase + ".dict" : FBase + ".dict.dz";
        if (!IsFile(dict)) {
            *error = "its .dict or .dict.dz file is missing";
            return false;
        }
        FData = DataFile::Open(dict, error);
        if (!FData) return false;
        // The index is read later, in ForEachHeadword, but a dictionary without one should already
        // fail to open.
        if (!IsFile(FBase + ".idx") && !IsFile(FBase + ".idx.gz")) {
            *error = "its .idx file is missing";
            return false;
        }
        return true;
    }

    // Reports the .idx headwords, then the synonyms. The words are views into files that are
    // released on return, so fn must copy what it keeps. When fn returns false the walk stops and
    // counts as a success. error may be filled although the result is true, for damage that did
    // not stop the reading.
    bool ForEachHeadword(const std::function<bool(std::string_view, std::uint64_t)> &fn,
                         std::string *error) override {
        Bytes idx;
        bool present = false;
        if (!LoadList(FBase, ".idx", FIdxSize, idx, error, &present)) return false;
        const std::string_view v = idx.View();
        if (v.size() != FIdxSize) {
            *error = ".idx holds " + std::to_string(v.size()) + " bytes, its .ifo says " + std::to_string(FIdxSize);
            // Read what is there all the same.
        }
        std::vector<std::uint64_t> refs;  // of every .idx entry, for the synonyms
        // The shortest entry takes 9 bytes, a NUL with 4 of offset and 4 of size, so 900 bytes
        // hold at most 100 entries. This keeps a huge wordcount from reserving memory that the
        // file cannot fill.
        refs.reserve(std::size_t(std::min<std::uint64_t>(FInfo.Entries, v.size() / 9 + 1)));
        // What follows the NUL: 8 bytes, or 12 with 64-bit offsets.
        const std::size_t tail = FOffsetBytes + 4;
        std::size_t pos = 0;
        bool complete = true;
        std::uint64_t skipped = 0;
        while (pos < v.size()) {
            const std::size_t nul = v.find('\0', pos);
            if (nul == std::string_view::npos || v.size() - nul - 1 < tail) {
                complete = false;
                *error = ".idx ends in the middle of an entry";
                break;
            }
            const auto *p = reinterpret_cast<const unsigned char *>(v.data() + nul + 1);
            std::uint64_t offset = FOffsetBytes == 8 ? std::uint64_t(Be32(p)) << 32 | Be32(p + 4) : Be32(p);
            const std::uint32_t size = Be32(p + FOffsetBytes);
            const std::string_view word = v.substr(pos, nul - pos);
            pos = nul + 1 + tail;
            auto ref = PackRef(offset, size);
            // The offset is tested first so that the subtraction cannot wrap. In a .dict of 1000
            // bytes, offset 900 allows a size of 100, and 101 is refused.
            if (!ref || offset > FData->Size() || size > FData->Size() - offset) {
                // A placeholder: synonyms name entries by position, so leaving a bad one out would
                // shift the numbers after it.
                refs.push_back(UINT64_MAX);
                ++skipped;
                continue;
            }
            refs.push_back(*ref);
            // Checked after the ref is stored, for the same numbering.
            if (word.empty() || word.size() > kMaxHeadwordBytes) continue;
            if (!fn(word, *ref)) return true;
        }
        // When the index was cut short, that message is kept instead.
        if (skipped && complete) *error = std::to_string(skipped) + " entries point outside the .dict file";
        // Synonyms name .idx entries by their number.
        Bytes syn;
        // Kept apart, so that a .syn problem reaches error only if the file is there.
        std::string synError;
        if (LoadList(FBase, ".syn", kMaxListBytes, syn, &synError, &present)) {
            const std::string_view s = syn.View();
            pos = 0;
            while (pos < s.size()) {
                const std::size_t nul = s.find('\0', pos);
                if (nul == std::string_view::npos || s.size() - nul - 1 < 4) {
                    *error = ".syn ends in the middle of an entry";
                    break;
                }
                const std::uint32_t n = Be32(reinterpret_cast<const unsigned char *>(s.data() + nul + 1));
                const std::string_view word = s.substr(pos, nul - pos);
                pos = nul + 5;
                // A synonym whose number is past the index, or whose entry was refused above, is
                // passed over.
                if (n >= refs.size() || refs[n] == UINT64_MAX || word.empty() || word.size() > kMaxHeadwordBytes)
                    continue;
                if (!fn(word, refs[n])) return true;
            }
        } else if (present) {
            *error = synError;
        }
        // Tells whether the .idx was read to its end; a damaged .syn sets error but does not
        // change the result.
        return complete;
    }

    std::optional<Article> Read(std::uint64_t ref, std::string *error) override {
        auto data = FData->Read(RefOffset(ref), RefSize(ref), error);
        if (!data) return std::nullopt;
        std::vector<Part> parts;
        // The parts are views into data, which must live until Compose has copied them. Of a
        // damaged article the parts before the damage are still shown, so error can be set along
        // with a result.
        if (!Split(*data, parts)) {
            *error = "an article is damaged";
            if (parts.empty()) return std::nullopt;
        }
        return Compose(parts);
    }

    std::optional<std::string> Resource(std::string_view name) override {
        return ReadResource(FFolder + "/res", name, kMaxResourceBytes);
    }

private:
    struct Part {
        char Type;
        std::string_view Data;
    };

    // Reads the leading digits: "120 words" gives 120, and an empty string 0. A number too large
    // gives UINT64_MAX; the test leaves room for n * 10 + 9, so the sum cannot wrap.
    static std::uint64_t ParseCount(const std::string &s) {
        std::uint64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return n;
            if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
            n = n * 10 + std::uint64_t(c - '0');
        }
        return n;
    }
    static std::string ReplaceBr(std::string s) {
        // Each replacement shortens the string by three characters, so the loop ends.
        for (std::size_t p; (p = s.find("<br>")) != std::string::npos;) s.replace(p, 4, "\n");
        return s;
    }
    void ReadLangs(const std::string &value) {
        // "en-cs" or "en" (a 3.0 extension some converters write)
        const auto dash = value.find('-');
        FInfo.SourceLang = value.substr(0, dash);
        if (dash != std::string::npos) FInfo.TargetLang = value.substr(dash + 1);
    }

    // Splits an article into its typed parts: with sametypesequence the
    // types are given and the last part runs to the end; without it each
    // part starts with its type. Lower-case types are text ending at a NUL
    // (or at the end), upper-case ones carry a 32-bit size.
    bool Split(std::string_view d, std::vector<Part> &parts) const {
        std::size_t pos = 0;
        // Takes one part at pos and moves pos past it; false means that its size does not fit the
        // data. With the types "tm" and the data "kat", NUL, "cat", the first call takes "kat" and
        // leaves pos at 4, and the last takes "cat" to the end.
        auto take = [&](char type, bool last) {
            if (std::islower(static_cast<unsigned char>(type))) {
                std::size_t end = last ? d.size() : d.find('\0', pos);
                if (end == std::string_view::npos) end = d.size();
                std::string_view text = d.substr(pos, end - pos);
                // The last text needs no NUL, but some articles carry one; it is not part of the
                // text.
                if (last && !text.empty() && text.back() == '\0') text.remove_suffix(1);
                parts.push_back({type, text});
                pos = end == d.size() ? end : end + 1;
                return true;
            }
            // The last part has no size field either: it is whatever remains.
            if (last) {
                parts.push_back({type, d.substr(pos)});
                pos = d.size();
                return true;
            }
            if (d.size() - pos < 4) return false;
            const std::uint32_t n = Be32(reinterpret_cast<const unsigned char *>(d.data() + pos));
            pos += 4;
            // Compared with what is left rather than added to pos, so a huge size cannot overflow.
            if (n > d.size() - pos) return false;
            parts.push_back({type, d.substr(pos, n)});
            pos += n;
            return true;
        };
        if (!FSameTypes.empty()) {
            for (std::size_t i = 0; i < FSameTypes.size(); ++i)
                if (!take(FSameTypes[i], i + 1 == FSameTypes.size())) return false;
            return true;
        }
        while (pos < d.size()) {
            const char type = d[pos++];
            // No part counts as last here, since the number of parts is not known: each brings its
            // own NUL or size, though text may also stop at the end of the data.
            if (!std::isalpha(static_cast<unsigned char>(type)) || !take(type, false)) return false;
        }
        return true;
    }

    // One part with markup makes the whole body HTML, so the kind is settled before any part is
    // written: plain parts are then escaped and wrapped in a div, and otherwise joined by line
    // breaks.
    static Article Compose(const std::vector<Part> &parts) {
        Article a;
        bool html = false;
        for (const auto &p : parts)
            if (p.Type == 'h' || p.Type == 'g' || p.Type == 'x') html = true;
        a.Kind = html ? BodyKind::Html : BodyKind::Text;
        // Text that is not valid UTF-8 is read as Latin-1.
        auto text = [](std::string_view s) { return ValidUtf8(s) ? std::string(s) : Latin1ToUtf8(s); };
        for (const auto &p : parts) {
            std::string piece;
            switch (p.Type) {
                case 'm': case 'l': case 'y': case 'k': case 'w': case 'n':
                    piece = html ? "<div>" + EscapeHtml(text(p.Data)) + "</div>" : text(p.Data);
                    break;
                case 't':
                    piece = html ? "<div>[" + EscapeHtml(text(p.Data)) + "]</div>" : "[" + text(p.Data) + "]";
                    break;
                case 'h':
                    piece = text(p.Data);
                    break;
                case 'g': {
                    // Pango markup: its line breaks are part of the text.
                    // Converters often escaped its character references
                    // twice ("&amp;#8211;"); they stand for the character.
                    piece = text(p.Data);
                    // Erasing the four characters "amp;" after the ampersand turns "&amp;#8211;"
                    // into "&#8211;".
                    for (std::size_t at = 0; (at = piece.find("&amp;#", at)) != std::string::npos;)
                        piece.erase(at + 1, 4);
                    for (std::size_t at = 0; (at = piece.find('\n', at)) != std::string::npos; at += 4)
                        piece.replace(at, 1, "<br>");
                    break;
                }
                case 'x':
                    piece = XdxfToHtml(text(p.Data));
                    break;
                case 'r':
                    piece = ResourceList(text(p.Data), html);
                    break;
                default:
                    // Continues the loop over the parts, not the switch, so nothing is added to
                    // the body.
                    continue;  // sounds and pictures as bytes, reserved types
            }
            if (piece.empty()) continue;
            if (!a.Body.empty() && !html) a.Body += '\n';
            a.Body += piece;
        }
        return a;
    }

    // "img:picture.png" lines: pictures, sounds and other files from res/.
    static std::string ResourceList(const std::string &list, bool html) {
        // "img:a.png" becomes a picture in HTML and "[img: a.png]" in plain text. Lines without a
        // colon are left out, and in HTML so are kinds other than img and snd.
        std::string out;
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find('\n', start);
            if (end == std::string::npos) end = list.size();
            const std::string line = list.substr(start, end - start);
            start = end + 1;
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string kind = line.substr(0, colon), name = line.substr(colon + 1);
            if (html) {
                // SafeAddress knows the sound: scheme and reduces such an address to the file's
                // name.
                if (kind == "img") out += "<img src=\"" + EscapeHtml(name) + "\">";
                else if (kind == "snd") out += "<a href=\"sound:" + EscapeHtml(name) + "\">&#128266;</a>";
            } else {
                out += (out.empty() ? "" : "\n") + ("[" + kind + ": " + name + "]");
            }
        }
        return out;
    }

    DictInfo FInfo;
    // FBase is the .ifo path without its extension, FFolder the folder that holds res/.
    std::string FBase, FFolder, FSameTypes;
    std::uint64_t FSynCount = 0, FIdxSize = 0;
    // Width of an .idx offset, 4 or 8 bytes; the size after it is 4 bytes in both cases.
    unsigned FOffsetBytes = 4;
    std::unique_ptr<DataFile> FData;
};

}  // namespace

// Hands out a reader after Load has succeeded, which is what lets the other methods use FData
// without a check. On failure the result is null and error says why.
std::unique_ptr<Reader> OpenStarDict(const std::string &ifoPath, std::string *error) {
    auto r = std::make_unique<StarDictReader>();
    if (!r->Load(ifoPath, error)) return nullptr;
    return r;
}

}  // namespace pellora::userdict
