// The user's dictionaries as engines of the dictionary library: one engine
// per dictionary found (userdict/Catalog.h), after the built-in engines.
//
// Settings, section [dicts] of cnfg.ini (keys of their own; the built-in
// engines' switches in [DictTS] are untouched):
//   Paths=<folder>;<folder>   more folders to search (sub-folders too)
//   SystemFolders=0           leaves out Debian's /usr/share/stardict/dic and /usr/share/dictd
//   <name>=0                  switches the dictionary of that name off
//   <name>.Langs=en-de;de-en  answers only these directions (ISO 639-1 pairs)
//   Order=<name>;<name>       these first, in this order; the rest as found
// A name is the dictionary's own (its tab label), '=' and ';' read as '_'.
// A DICT server's engine (DictServer.h) comes last, when one is set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "enginelibs/kit/Library.h"

namespace pellora::userdict {
class Catalog;
}

namespace pellora::dict {

std::unique_ptr<kit::EngineSource> MakeUserDictSource();

// The key of a dictionary's settings for its name.
std::string UserDictKey(const std::string &name);
// The engines' names of a catalog's dictionaries, in its order: each
// dictionary's own, a second of one name with " (2)" and so on.
std::vector<std::string> UserDictNames(const userdict::Catalog &catalog);

}  // namespace pellora::dict
