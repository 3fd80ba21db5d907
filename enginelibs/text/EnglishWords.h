// English -> Chinese word by word: ECDICT's everyday translation of each word
// (base forms first, multi-word entries longest first), CC-CEDICT's when
// ECDICT is not there.
#pragma once

#include <string>
#include <string_view>

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/Ecdict.h"

namespace pellora::text {

// ecdict may be null.
std::string RenderEnglish(const data::Ecdict *ecdict, const data::Cedict &cedict, std::string_view text);

}  // namespace pellora::text
