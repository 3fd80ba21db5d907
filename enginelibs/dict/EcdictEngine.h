// The ECDICT engine of the dictionary library (English -> Chinese).
#pragma once

#include <memory>

#include "enginelibs/kit/Library.h"

namespace pellora::dict {

std::unique_ptr<kit::Engine> MakeEcdictEngine();

}  // namespace pellora::dict
