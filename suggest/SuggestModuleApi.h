// The interface of the suggestion module, libPelloraSuggest.so: the words a
// user probably means by a text being typed (completions, wildcard matches,
// corrections) from the indexes we ship. The window opens it the first time
// the user types into the query box (SuggestService.h), so a Pellora that is
// never typed into neither maps the module nor the indexes it reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Up to `limit` candidates for `text` (UTF-8) in the language `lang` (a
// language code), best first, one a line, read from the indexes in
// `dictDir` and from the user's dictionaries whose indexes are built (those
// of the program folder `dictDir` lies in, <program>/files/dict); allocated by the module (free with PelloraSuggestFreeFn). Null
// when there is nothing to offer.
typedef char *(*PelloraSuggestFn)(const char *dictDir, int32_t lang, const char *text, int32_t limit);
typedef void (*PelloraSuggestFreeFn)(char *words);
}

namespace suggestmodule {
inline constexpr char FileName[] = "libPelloraSuggest.so";
inline constexpr char SuggestExport[] = "PelloraSuggest";
inline constexpr char FreeExport[] = "PelloraSuggestFree";
}  // namespace suggestmodule
