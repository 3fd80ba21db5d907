// The ECDICT part of the index compiler.
#pragma once

#include <string>

namespace pellora::idxc {

int CompileEcdict(const std::string &sqlitePath, const std::string &cedictPath, const std::string &jiebaPath,
                  const std::string &wordnetDir, const std::string &out);

}  // namespace pellora::idxc
