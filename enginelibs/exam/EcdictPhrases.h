// The "ECDICT 词组" engine of the example library (English phrases).
#pragma once

#include <memory>

#include "enginelibs/kit/Library.h"

namespace pellora::exam {

std::unique_ptr<kit::Engine> MakeEcdictPhraseEngine();

}  // namespace pellora::exam
