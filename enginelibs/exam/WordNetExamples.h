// The "WordNet 例句" engine of the example library: WordNet's own example
// sentences for an English word, each with its sense's Chinese word.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/kit/Library.h"

namespace pellora::exam {

std::unique_ptr<kit::Engine> MakeWordNetExampleEngine();

// A WordNet gloss taken apart: the definition, and the quoted examples that
// follow it ("move fast by using one's feet; \"Don't run--you'll slip\"").
struct GlossParts {
    std::string Definition;
    std::vector<std::string> Examples;
};
GlossParts SplitGloss(std::string_view gloss);

}  // namespace pellora::exam
