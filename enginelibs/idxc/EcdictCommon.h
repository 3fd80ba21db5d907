// The ECDICT index's list of words in common use (EcCommonWord), which
// spelling corrections choose from.
#pragma once

#include <vector>

#include "enginelibs/idxc/Common.h"
#include "enginelibs/kit/EcdictFormat.h"

namespace pellora::idxc {

std::vector<idx::EcCommonWord> CommonWords(const Pool &pool, const std::vector<idx::EcEntry> &entries,
                                           const std::vector<idx::EcInflection> &inflections);

}  // namespace pellora::idxc
