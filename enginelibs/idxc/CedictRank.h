// How the CC-CEDICT index orders what it finds, from the data: which reading
// of a headword is the common one, and which Chinese words translate an
// English word best. ECDICT says which Chinese words an English word is
// usually translated by; jieba says how common a Chinese word is.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pellora::idxc {

struct RankingData;

class CedictRank {
public:
    // An empty path: no ECDICT agreement, only CC-CEDICT's own signals.
    static CedictRank Load(const std::string &ecdictSqlite, const RankingData &rd);

    // How much ECDICT backs `chinese` as a translation of the normalised
    // English `english` (0: not at all; more for common English words and
    // for the first senses of their lines).
    double Agreement(const std::string &chinese, const std::string &english) const;
    // How well ECDICT backs one reading of a headword through its senses.
    double ReadingScore(const std::string &simp, const std::vector<std::string> &senses) const;

private:
    // Chinese word -> English word -> weight.
    std::unordered_map<std::string, std::unordered_map<std::string, float>> FBacking;
};

// 0 a common entry; 1 a classifier or literary sense first; 2 "see X",
// "abbr.", variants, archaic; 3 surnames and names.
int EntryBadness(bool proper, const std::vector<std::string> &senses);
// The same for one sense.
int SenseBadness(const std::string &sense);

}  // namespace pellora::idxc
