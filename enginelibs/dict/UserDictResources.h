// The rich articles of the user's dictionaries and the files they name.
//
// An HTML article (MDict, StarDict h/x, DSL) leaves the library sanitised
// (userdict/Sanitize.h), with every file it names written as an address of
// the program's own scheme:
//   pellora-dict://<dictionary key>/<path, percent-encoded>
// and every link to another entry (entry://, bword://) as
//   pellora-dict://entry/<word, percent-encoded>
// The result browser serves the first kind from the dictionary's own files
// through the export below, and turns the second into a lookup. Nothing
// of the scheme ever reaches the network.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellora::userdict {
class Dictionary;
}

namespace pellora::dict {

inline constexpr char kResourceScheme[] = "pellora-dict";
// The host of links to other entries; no dictionary key has this form.
inline constexpr char kEntryHost[] = "entry";
// The largest file served (the readers hold their own, larger limits).
inline constexpr std::size_t kMaxServedResource = std::size_t(32) << 20;

// A dictionary's key: "d" and 16 hex digits drawn from the path of its file,
// the same across starts and never naming the file itself.
std::string DictionaryKey(const userdict::Dictionary &d);

// Makes the dictionary's files reachable under its key while it lives.
void PublishDictionary(const std::string &key, const std::shared_ptr<userdict::Dictionary> &d);

// An article's HTML as the result page gets it (see above).
std::string RichBody(std::string_view html, const std::string &key);

// A file of the published dictionary `key`: `path` is relative to the
// dictionary, "/"-separated, percent-decoded. Nothing for a path that would
// leave the dictionary ("..", absolute), a file it does not have, or one
// larger than `limit`. Style sheets come sanitised.
std::optional<std::string> DictionaryResource(std::string_view key, std::string_view path, std::size_t limit);

}  // namespace pellora::dict

// The export the result browser finds with dlsym (optional: a library
// without it simply serves no files). Calls `sink` once with the file's
// bytes and returns 1, or returns 0 without calling it.
extern "C" {
typedef void (*TPelloraResourceSink)(void *context, const char *data, size_t size);
int PelloraDictResource(const char *key, const char *path, size_t limit, TPelloraResourceSink sink, void *context);
}
