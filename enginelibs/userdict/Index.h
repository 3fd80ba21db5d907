// The index of one user dictionary, kept in the cache folder: every
// headword (and synonym, alternative headword) folded (Fold.h), sorted, with
// the reader's reference to its article. Built once from the reader's
// headword list, rebuilt when the dictionary's files change (their sizes and
// modification times are kept in the index), mapped when opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/kit/IndexFormat.h"
#include "enginelibs/kit/MappedIndex.h"
#include "enginelibs/userdict/Reader.h"

namespace pellora::userdict {

inline constexpr std::uint32_t kKindUserDict = idx::FourCC("UDIC");

struct IndexEntry {
    idx::Str Fold;  // FoldKey of the headword
    idx::Str Head;  // the headword as the file writes it
    std::uint64_t Ref;
};
static_assert(sizeof(IndexEntry) == 24);

// What the files of a dictionary looked like when its index was built.
struct SourceStamp {
    std::uint64_t Hash = 0;  // over path, sizes and modification times of its files
    bool operator==(const SourceStamp &) const = default;
};
// The stamp of the dictionary whose main file is `path`: that file and
// every file beside it named like it ("x.ifo", "x.idx", "x.dict.dz", ...).
SourceStamp StampOf(const std::string &path);

class Index {
public:
    // The cached index for `path` when it is there, intact and current.
    static std::shared_ptr<const Index> Open(const std::string &cacheFile, const SourceStamp &stamp);
    // Reads every headword from the reader and writes the index to
    // `cacheFile` (kept in memory only when that cannot be written). Nothing,
    // with *error, when the reader yields no headword or `stop` is set.
    static std::shared_ptr<const Index> Build(Reader &reader, const std::string &cacheFile, const SourceStamp &stamp,
                                              const std::atomic<bool> *stop, std::string *error,
                                              std::string *warning);

    struct Hit {
        std::string_view Headword;
        std::uint64_t Ref;
    };
    // The headwords equal to `word` ignoring case; when there is none, those
    // equal ignoring case and diacritics. In file order, each reference once.
    std::vector<Hit> Find(std::string_view word) const;
    // The headwords whose folded form begins with the folded `prefix`, in
    // the index's order, each once; up to `limit`.
    std::vector<std::string_view> Complete(std::string_view prefix, std::size_t limit) const;
    // The headwords whose folded form a pattern with `*` and `?` matches
    // (folded too), each once; up to `limit`. Only the entries that share the
    // pattern's literal beginning are looked at, and at most `scan` of them.
    std::vector<std::string_view> Match(std::string_view pattern, std::size_t limit, std::size_t scan) const;
    // The headword of the i-th entry in the index's order (i < Size()).
    std::string_view HeadwordAt(std::size_t i) const { return S(FEntries[i].Head); }
    std::size_t Size() const { return FEntries.size(); }
    bool Damaged() const { return FMapped.IsOpen() && FMapped.Damaged(); }

private:
    // Calls `fn` with each headword once, from the first entry whose fold
    // begins with `foldedPrefix` while they do; stops when `fn` returns false.
    template <class Fn>
    void ForEachWithPrefix(std::string_view foldedPrefix, Fn &&fn) const;
    std::string_view S(idx::Str s) const {
        return s.Off <= FPool.size() && s.Len <= FPool.size() - s.Off ? FPool.substr(s.Off, s.Len)
                                                                       : std::string_view();
    }
    kit::MappedIndex FMapped;
    std::string FOwnedPool;
    std::vector<IndexEntry> FOwnedEntries;
    std::string_view FPool;
    std::span<const IndexEntry> FEntries;
};

}  // namespace pellora::userdict
