// A dictionary file the user brought (StarDict, dictd, DSL, MDict): what every
// reader of such a file offers to the engines and the indexer above it.
//
// A reader never loads the whole file: it reads the headword list once
// (ForEachHeadword, which the indexer turns into an index of its own in the
// user's cache folder) and then single articles by the reference it gave
// for them (Read), in blocks, from the mapped or opened file. Every count,
// offset and length in the file is checked before it is followed; a reader
// refuses a file it cannot trust (Open fails with a reason a user can act
// on) or skips the entries it cannot read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::userdict {

// How an article's body is written.
enum class BodyKind {
    Text,  // plain text, line breaks kept
    Html,  // HTML as the dictionary's author wrote it (sanitised before it is shown)
};

struct Article {
    std::string Headword;  // UTF-8, as the file writes it
    std::string Body;      // UTF-8
    BodyKind Kind = BodyKind::Text;
};

struct DictInfo {
    std::string Name;           // the dictionary's own title, else its file name
    std::string Format;         // "StarDict", "dictd", "DSL", "MDict"
    std::string Path;           // the file that was opened (.ifo, .index, .dsl, .mdx)
    std::uint64_t Entries = 0;  // headwords as the file counts them (0: unknown)
    std::string SourceLang;     // ISO 639-1 where the file says it, else empty
    std::string TargetLang;
    std::string Description;    // plain text, may be empty
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual const DictInfo &Info() const = 0;

    // Calls `fn` for every headword, alternative headword and synonym, with
    // a reference to its article; stops early when `fn` returns false.
    // False (with *error set) when the list could not be read to its end.
    virtual bool ForEachHeadword(const std::function<bool(std::string_view headword, std::uint64_t ref)> &fn,
                                 std::string *error) = 0;

    // The article a reference from ForEachHeadword names; nothing when it
    // cannot be read (the reason in *error).
    virtual std::optional<Article> Read(std::uint64_t ref, std::string *error) = 0;

    // A picture, sound or style sheet the articles name (a path relative to
    // the dictionary, "/" separated); nothing when the dictionary has none.
    virtual std::optional<std::string> Resource(std::string_view /*name*/) { return std::nullopt; }
};

// Each format's opener: the file a user or a folder scan found (the one
// file that names the dictionary: .ifo, .index, .dsl or .dsl.dz, .mdx).
// Nothing, with *error naming the reason, for a file that is not one or is
// damaged, encrypted or of an unsupported version.
std::unique_ptr<Reader> OpenStarDict(const std::string &ifoPath, std::string *error);
std::unique_ptr<Reader> OpenDictd(const std::string &indexPath, std::string *error);
std::unique_ptr<Reader> OpenDsl(const std::string &dslPath, std::string *error);
std::unique_ptr<Reader> OpenMdict(const std::string &mdxPath, std::string *error);

}  // namespace pellora::userdict
