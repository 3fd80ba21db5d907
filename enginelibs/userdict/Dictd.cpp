// dictd databases: a .index of lines "headword TAB offset TAB length", the
// numbers in dictd's base 64, pointing into the .dict (or dictzip .dict.dz).
// Headwords starting with "00database" (or "00-database-") describe the
// database itself: its short name, whether it is UTF-8, its information.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "enginelibs/userdict/Common.h"
#include "enginelibs/userdict/DataFile.h"
#include "enginelibs/userdict/Reader.h"

namespace pellora::userdict {
namespace {

constexpr std::uint64_t kMaxIndexBytes = std::uint64_t(4) << 30;
constexpr std::size_t kMaxHeadwordBytes = 1024;
// Load looks at no more lines than this for the database's name and character set.
constexpr int kHeaderLines = 200;  // the database's own entries come first

// dictd's base 64: digits A-Z a-z 0-9 + /, most significant first.
std::optional<std::uint64_t> Base64Number(std::string_view s) {
    // Ten digits carry 60 bits, so the shifts below cannot overflow. "Ck" is 2 * 64 + 36 = 164.
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        int d;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '+') d = 62;
        else if (c == '/') d = 63;
        else return std::nullopt;
        n = n << 6 | std::uint64_t(d);
    }
    return n;
}

struct IndexLine {
    std::string_view Word;
    std::uint64_t Offset = 0, Size = 0;
};

// The returned Word is a view into the line, so it lives only as long as the text behind it.
// Columns after the third are ignored.
std::optional<IndexLine> ParseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto t1 = line.find('\t');
    if (t1 == std::string_view::npos) return std::nullopt;
    const auto t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return std::nullopt;
    auto t3 = line.find('\t', t2 + 1);
    if (t3 == std::string_view::npos) t3 = line.size();
    auto off = Base64Number(line.substr(t1 + 1, t2 - t1 - 1));
    auto len = Base64Number(line.substr(t2 + 1, t3 - t2 - 1));
    if (!off || !len) return std::nullopt;
    return IndexLine{line.substr(0, t1), *off, *len};
}

bool IsHeader(std::string_view word) { return word.rfind("00database", 0) == 0 || word.rfind("00-database-", 0) == 0; }

// Both spellings give one key: "00-database-short" and "00databaseshort" become "databaseshort".
// The word must have passed IsHeader, which guarantees the two characters cut off here.
std::string HeaderKey(std::string_view word) {
    std::string key;
    for (char c : word.substr(2))
        if (c != '-') key += c;
    return key;  // "databaseshort", "databaseutf8", ...
}

// Null for a code not in the table; Load then leaves both languages unset rather than setting one.
const char *Iso639_1(std::string_view three) {
    static const char *const table[][2] = {
        {"eng", "en"}, {"deu", "de"}, {"fra", "fr"}, {"spa", "es"}, {"ita", "it"}, {"ces", "cs"}, {"rus", "ru"},
        {"por", "pt"}, {"nld", "nl"}, {"pol", "pl"}, {"jpn", "ja"}, {"kor", "ko"}, {"zho", "zh"}, {"cmn", "zh"},
        {"swe", "sv"}, {"dan", "da"}, {"fin", "fi"}, {"hun", "hu"}, {"tur", "tr"}, {"ell", "el"}, {"lat", "la"},
        {"ara", "ar"}, {"hin", "hi"}, {"gle", "ga"}, {"cym", "cy"}, {"hrv", "hr"}, {"lit", "lt"}, {"afr", "af"}};
    for (const auto &row : table)
        if (three == row[0]) return row[1];
    return nullptr;
}

// Load must succeed before the other methods are used: it opens the article file and maps the
// index, which stays mapped for the reader's lifetime. Headwords are read straight from that
// mapping, and their packed references come back to Read to fetch articles.
class DictdReader : public Reader {
public:
    ~DictdReader() override {
        if (FMap) ::munmap(FMap, FMapSize);
    }
    const DictInfo &Info() const override { return FInfo; }

    bool Load(const std::string &indexPath, std::string *error) {
        FInfo.Path = indexPath;
        FInfo.Format = "dictd";
        // Cuts off ".index", so the path has to end in those six characters.
        const std::string base = indexPath.substr(0, indexPath.size() - 6);
        const auto slash = base.rfind('/');
        const std::string file = base.substr(slash == std::string::npos ? 0 : slash + 1);
        // FreeDict names its files after the languages: "eng-deu" (Debian: "freedict-eng-deu").
        const std::string langs = file.size() >= 7 ? file.substr(file.size() - 7) : std::string();
        // The seven characters must be the whole name or follow a '-': "freedict-eng-deu" gives
        // "eng-deu", while "xeng-deu" is not taken for a language pair.
        if (langs.size() == 7 && langs[3] == '-' && (file.size() == 7 || file[file.size() - 8] == '-')) {
            const char *src = Iso639_1(langs.substr(0, 3)), *tar = Iso639_1(langs.substr(4));
            if (src && tar) {
                FInfo.SourceLang = src;
                FInfo.TargetLang = tar;
            }
        }
        // The plain file wins when both are there.
        const std::string dict = IsFile(base + ".dict") ? base + ".dict" : base + ".dict.dz";
        if (!IsFile(dict)) {
            *error = "its .dict or .dict.dz file is missing";
            return false;
        }
        FData = DataFile::Open(dict, error);
        if (!FData) return false;
        int fd = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || std::uint64_t(st.st_size) > kMaxIndexBytes) {
            if (fd >= 0) ::close(fd);
            *error = "cannot read the .index file";
            return false;
        }
        FMapSize = std::size_t(st.st_size);
        // mmap refuses a length of zero, so for an empty index FMap stays null and ForEachLine has
        // nothing to visit.
        if (FMapSize) {
            void *p = ::mmap(nullptr, FMapSize, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                *error = "cannot map the .index file";
                return false;
            }
            // The mapping outlives the descriptor, which can be closed at once.
            FMap = p;
        }
        ::close(fd);
        // The database's own entries: its name, its character set.
        std::string shortName;
        // Only the lines looked at here are counted. One valid line among them is enough to accept
        // the file, and an empty index is accepted too.
        int lines = 0, valid = 0;
        ForEachLine([&](std::string_view line) {
            auto l = ParseLine(line);
            if (l) ++valid;
            if (l && IsHeader(l->Word)) {
                const std::string key = HeaderKey(l->Word);
                // The name is converted after this loop, so it does not matter whether this entry
                // comes before or after the short name.
                if (key == "databaseutf8") FUtf8 = true;
                if (key == "databaseshort") {
                    std::string e;
                    // A name needs little text, so a longer entry is cut at 4096 bytes. If it
                    // cannot be read, the file's name serves instead and loading goes on.
                    if (auto body = FData->Read(l->Offset, std::min<std::uint64_t>(l->Size, 4096), &e))
                        shortName = *body;
                }
            }
            return ++lines < kHeaderLines;
        });
        if (lines > 0 && valid == 0) {
            *error = "not a dictd .index file (no line of headword, offset and length)";
            return false;
        }
        // "00-database-short\n     FreeDict English-German": the lines after the headword's.
        if (IsHeader(shortName.substr(0, shortName.find('\n'))) && shortName.find('\n') != std::string::npos)
            shortName.erase(0, shortName.find('\n') + 1);
        std::string name;
        // Line ends and tabs become spaces, and runs of spaces shrink to one with none in front,
        // so the name fits on a single line.
        for (char c : shortName) {
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
            if (c == ' ' && (name.empty() || name.back() == ' ')) continue;
            name += c;
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        FInfo.Name = name.empty() ? file : Text(name);
        return true;
    }

    // Faulty lines do not stop the pass: they are counted, and the result is true even with *error
    // set. The word given to fn is valid only during the call, since converted is reused for the
    // next one.
    bool ForEachHeadword(const std::function<bool(std::string_view, std::uint64_t)> &fn,
                         std::string *error) override {
        std::uint64_t bad = 0, outside = 0;
        std::string converted;
        ForEachLine([&](std::string_view line) {
            auto l = ParseLine(line);
            if (!l) {
                if (!line.empty()) ++bad;
                return true;
            }
            // The database's own entries and empty or overlong headwords are passed over without
            // being counted as problems.
            if (IsHeader(l->Word) || l->Word.empty() || l->Word.size() > kMaxHeadwordBytes) return true;
            auto ref = PackRef(l->Offset, l->Size);
            // Also counts entries too large to pack, with a length of 16 MiB or more or an offset
            // of 1 TiB or more.
            if (!ref || l->Offset > FData->Size() || l->Size > FData->Size() - l->Offset) {
                ++outside;
                return true;
            }
            std::string_view word = l->Word;
            // Decided word by word: a database not marked as UTF-8 may still hold UTF-8 words, and
            // converting those again would garble them.
            if (!FUtf8 && !ValidUtf8(word)) {
                converted = Latin1ToUtf8(word);
                word = converted;
            }
            return fn(word, *ref);
        });
        if (bad) *error = std::to_string(bad) + " lines of the .index are not entries";
        if (outside) *error = std::to_string(outside) + " entries point outside the .dict file";
        return true;
    }

    // Takes a reference as ForEachHeadword packed it, with the offset above the low 24 bits and
    // the length in them.
    std::optional<Article> Read(std::uint64_t ref, std::string *error) override {
        auto data = FData->Read(RefOffset(ref), RefSize(ref), error);
        if (!data) return std::nullopt;
        Article a;
        a.Body = Text(*data);
        while (!a.Body.empty() && (a.Body.back() == '\n' || a.Body.back() == ' ')) a.Body.pop_back();
        return a;
    }

private:
    // The same rule as for headwords, so an article and the word that leads to it are decoded
    // alike.
    std::string Text(std::string_view s) const { return FUtf8 || ValidUtf8(s) ? std::string(s) : Latin1ToUtf8(s); }

    // Calls f for each line without its '\n' until f returns false. A last line without a line end
    // is still passed on, and a final '\n' adds no empty line.
    template <class F>
    void ForEachLine(F &&f) const {
        const std::string_view v(static_cast<const char *>(FMap), FMap ? FMapSize : 0);
        std::size_t pos = 0;
        while (pos < v.size()) {
            std::size_t end = v.find('\n', pos);
            if (end == std::string_view::npos) end = v.size();
            if (!f(v.substr(pos, end - pos))) return;
            pos = end + 1;
        }
    }

    DictInfo FInfo;
    void *FMap = nullptr;
    std::size_t FMapSize = 0;
    bool FUtf8 = false;
    std::unique_ptr<DataFile> FData;
};

}  // namespace

// When Load fails, the reader is destroyed here and releases whatever it had already opened or
// mapped.
std::unique_ptr<Reader> OpenDictd(const std::string &indexPath, std::string *error) {
    auto r = std::make_unique<DictdReader>();
    if (!r->Load(indexPath, error)) return nullptr;
    return r;
}

}  // namespace pellora::userdict
