// The user's dictionaries in the suggestion service (data/Suggest.h): their
// headwords complete a word being typed and match a pattern, after the
// common words of the indexes we ship. Only a dictionary that is switched on
// (and, when limited to some directions, has one from the language asked)
// and whose index is already built takes part; an index is never built here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "enginelibs/data/Suggest.h"
#include "enginelibs/userdict/Index.h"

namespace pellora::userdict {

// The language (a language code) a dictionary's headwords are in: the
// source language the dictionary names when it is one of ours, else the
// script of a sample of its headwords; 0 when it is none of ours.
std::int32_t HeadwordLang(const DictInfo &info, const Index &index);

// Suggestions from one dictionary's index, in the language `lang`.
std::shared_ptr<const data::SuggestSource> MakeSuggestSource(std::shared_ptr<const Index> index, std::int32_t lang);

// The process's suggester for the program folder `programDir` (its indexes in
// <programDir>/files/dict) with the user's dictionaries of the program's
// settings ([dicts]) among its sources. The first call looks for them (a
// walk through the folders, no index is built); later calls look again at
// most every few seconds: the settings file is read anew (a dictionary
// switched on or off, other folders), indexes built meanwhile are opened,
// and the folders are walked again when they changed or a minute has passed.
// A call made while another thread is looking does not wait for it.
std::shared_ptr<data::Suggester> SuggesterWithUserDicts(const std::string &programDir);

}  // namespace pellora::userdict
