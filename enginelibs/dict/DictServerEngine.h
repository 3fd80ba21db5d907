// An engine that asks a DICT server (RFC 2229) for the word: a public one or
// the user's own dictd. Settings, section [dictserver] (keys of its own):
//   Host=dict.example.org   the server; the engine is off while this is empty
//   Port=2628
//   Databases=wn;gcide      the databases asked, in order ("*" all, the default)
// Its tab is "DICT", after the user's dictionaries.
#pragma once

#include <memory>

#include "enginelibs/kit/Library.h"

namespace pellora::dict {

std::shared_ptr<kit::Engine> MakeDictServerEngine();
// Whether the settings name a server.
bool DictServerConfigured(const kit::Settings &s);

}  // namespace pellora::dict
