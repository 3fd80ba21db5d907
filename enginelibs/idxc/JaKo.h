// The index compiler's Japanese and Korean indexes.
#pragma once

#include <string>

namespace pellora::idxc {

// EDICT (EUC-JP) with the Chinese word of every entry worked out through
// CC-CEDICT, the jieba frequencies and Unihan's variant table.
int CompileEdict(const std::string &edictPath, const std::string &cedictPath, const std::string &jiebaPath,
                 const std::string &unihanPath, const std::string &out);
// libhangul's hanja.txt: Sino-Korean words with their Chinese word.
int CompileHanja(const std::string &hanjaPath, const std::string &cedictPath, const std::string &jiebaPath,
                 const std::string &unihanPath, const std::string &out);

}  // namespace pellora::idxc
