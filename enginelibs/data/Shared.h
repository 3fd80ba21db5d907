// The indexes as the engines of one library share them.
#pragma once

#include "enginelibs/data/Cedict.h"
#include "enginelibs/data/Ecdict.h"
#include "enginelibs/data/WordNet.h"
#include "enginelibs/kit/DataSlot.h"
#include "enginelibs/kit/Library.h"

namespace pellora::data {

// Takes the index from the engine's slot, or opens it from the dictionary directory through the
// function given to Get. That function holds `path` by reference, so it may run only before this
// call returns.
inline std::shared_ptr<const Cedict> CedictOf(kit::DataSlot<Cedict> &slot, const kit::Settings &s) {
    std::string path = s.DictDir + "/cedict.idx";
    return slot.Get(path, [&] { return Cedict::Open(path); });
}

inline std::shared_ptr<const WordNet> WordNetOf(kit::DataSlot<WordNet> &slot, const kit::Settings &s) {
    std::string path = s.DictDir + "/wordnet.idx";
    return slot.Get(path, [&] { return WordNet::Open(path); });
}

// Same pattern as CedictOf; the slot's type and the file name have to agree.
inline std::shared_ptr<const Ecdict> EcdictOf(kit::DataSlot<Ecdict> &slot, const kit::Settings &s) {
    std::string path = s.DictDir + "/ecdict.idx";
    return slot.Get(path, [&] { return Ecdict::Open(path); });
}

}  // namespace pellora::data
