// The dictionary library's Japanese and Korean engines.
#pragma once

#include <memory>

#include "enginelibs/kit/Library.h"

namespace pellora::dict {

// "EDICT": Japanese -> Chinese, Chinese -> Japanese, Japanese -> English.
std::unique_ptr<kit::Engine> MakeEdictEngine();
// "Hanja": Korean -> Chinese and Chinese -> Korean through Sino-Korean words.
std::unique_ptr<kit::Engine> MakeHanjaEngine();

}  // namespace pellora::dict
