// Chinese word segmentation along the most probable path over the lexicon's
// word frequencies; words that CC-CEDICT knows weigh more, so the rendering
// finds a translation for as much of the text as it can.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/data/Cedict.h"

namespace pellora::data {

struct Token {
    enum Kind { Han, Latin, Space, Other } K;
    std::string Text;  // UTF-8
};

std::vector<Token> Segment(const Cedict &dict, std::string_view text);

}  // namespace pellora::data
