// The index compiler's Japanese and Korean indexes.
#pragma once

#include <string>

namespace pellora::idxc {

// EDICT (EUC-JP) with the Chinese word of every entry worked out through
// CC-CEDICT, the jieba frequencies and Unihan's variant table; with ECDICT
// (and WordNet's counts, which rank its lines) the Chinese words found
// through an English sense are ordered by how ECDICT translates that sense.
int CompileEdict(const std::string &edictPath, const std::string &cedictPath, const std::string &jiebaPath,
                 const std::string &unihanPath, const std::string &out, const std::string &ecdictPath = {},
                 const std::string &wordnetDir = {}, const std::string &priorityPath = {});
// libhangul's hanja.txt: Sino-Korean words with their Chinese word; with
// EDICT also those that Japanese writes the same way and Chinese does not.
int CompileHanja(const std::string &hanjaPath, const std::string &cedictPath, const std::string &jiebaPath,
                 const std::string &unihanPath, const std::string &out, const std::string &edictPath = {});

}  // namespace pellora::idxc
