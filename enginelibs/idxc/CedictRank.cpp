/*
 * Turns ECDICT's English-to-Chinese translations into weights that say which Chinese word or
 * reading is the usual one. Load fills FBacking once from the database, and both scoring methods
 * then only look up in it, so English keys must go through kit::NormalizeSense on either side to
 * meet. The badness functions use no table: they grade CC-CEDICT senses by their wording alone,
 * higher being worse.
 */
#include "enginelibs/idxc/CedictRank.h"

#include <sqlite3.h>

#include <cmath>
#include <sstream>

#include "enginelibs/idxc/Common.h"
#include "enginelibs/idxc/Ranking.h"
#include "enginelibs/kit/Senses.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::idxc {

CedictRank CedictRank::Load(const std::string &ecdictSqlite, const RankingData &rd) {
    CedictRank r;
    if (ecdictSqlite.empty()) return r;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(ecdictSqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it is closed here too; closing
        // null does nothing.
        sqlite3_close(db);
        throw Fail("cannot open " + ecdictSqlite);
    }
    // Only words a corpus or a learner's list knows: the rest is too rare to
    // tell which reading of a Chinese word is the common one.
    const char *sql =
        "SELECT word, translation, frq, bnc, collins, oxford FROM stardict WHERE translation <> '' AND "
        "(frq > 0 OR bnc > 0 OR collins > 0 OR oxford > 0)";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw Fail(ecdictSqlite + ": not an ECDICT database");
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto text = [&](int col) {
            const unsigned char *t = sqlite3_column_text(st, col);
            return t ? std::string(reinterpret_cast<const char *>(t)) : std::string();
        };
        std::string word = kit::AsciiLower(kit::Trim(text(0)));
        std::string english = kit::NormalizeSense(word);
        std::int64_t frq = sqlite3_column_int64(st, 2), bnc = sqlite3_column_int64(st, 3);
        // The better of two known ranks, or the one that is known: 300 and 0 give 300, not 0. Zero
        // means unranked.
        std::int64_t rank = frq > 0 && bnc > 0 ? std::min(frq, bnc) : std::max<std::int64_t>({frq, bnc, 0});
        // Rank 100 adds 5 - 2 = 3, and ranks from 100000 on add nothing. With 5 in collins and
        // oxford set, that makes 1 + 3 + 1.5 + 1 = 6.5.
        double common = 1.0 + (rank > 0 ? std::max(0.0, 5.0 - std::log10(double(rank))) : 0.0) +
                        0.3 * double(sqlite3_column_int(st, 4)) + (sqlite3_column_int(st, 5) ? 1.0 : 0.0);
        // The lines as the ECDICT index ranks them: the everyday translation
        // of a word backs its Chinese word most.
        auto lines = RankLines(rd, word, text(1));
        for (std::size_t li = 0; li < lines.size(); ++li) {
            if (IsDomainLabel(lines[li].Label)) continue;
            for (std::size_t k = 0; k < lines[li].Senses.size(); ++k) {
                std::string c = NormalizeChinese(lines[li].Senses[k]);
                if (c.empty() || !kit::ContainsHan(c)) continue;
                // Skipped lines and senses still count in li and k. At common 4.5, the second
                // sense of the second line weighs 4.5 / 1.5 / 1.5 = 2.
                float w = float(common / (1.0 + 0.5 * double(k)) / (1.0 + 0.5 * double(li)));
                for (std::string form : {c, BareWord(lines[li].Senses[k])}) {
                    if (form.empty()) continue;
                    auto &slot = r.FBacking[form][english];
                    // Keeping the maximum means repeats, or two equal forms, don't add up.
                    slot = std::max(slot, w);
                }
            }
        }
    }
    // The statement must go first: sqlite3_close refuses while one is open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
}

double CedictRank::Agreement(const std::string &chinese, const std::string &english) const {
    auto it = FBacking.find(chinese);
    if (it == FBacking.end()) return 0;
    auto e = it->second.find(english);
    return e == it->second.end() ? 0 : e->second;
}

// Sums the weights of all glosses, split at ';', so a reading with several backed glosses outranks
// one with a single equal gloss.
double CedictRank::ReadingScore(const std::string &simp, const std::vector<std::string> &senses) const {
    auto it = FBacking.find(simp);
    if (it == FBacking.end()) return 0;
    double score = 0;
    for (const auto &sense : senses) {
        if (kit::IsReferenceSense(sense)) continue;
        for (std::size_t a = 0; a <= sense.size();) {
            std::size_t b = sense.find(';', a);
            if (b == std::string::npos) b = sense.size();
            auto e = it->second.find(kit::NormalizeSense(kit::Trim(sense.substr(a, b - a))));
            if (e != it->second.end()) score += e->second;
            a = b + 1;
        }
    }
    return score;
}

int SenseBadness(const std::string &sense) {
    auto starts = [&](std::string_view p) { return sense.compare(0, p.size(), p) == 0; };
    if (starts("surname ") || starts("Surname ")) return 3;
    // "variant of" counts anywhere in the sense, the other markers only at its start.
    if (kit::IsReferenceSense(sense) || starts("abbr.") || starts("(archaic)") || starts("archaic") ||
        starts("old variant") || starts("(old)") || sense.find("variant of") != std::string::npos || starts("(arch.)"))
        return 2;
    if (starts("classifier ") || starts("(literary)") || starts("(classical)") || starts("(dialect)") ||
        starts("(onom.)") || starts("(bound form)"))
        return 1;
    return 0;
}

int EntryBadness(bool proper, const std::vector<std::string> &senses) {
    if (proper) return 3;
    if (senses.empty()) return 2;
    // An entry whose every sense is a pointer or a note counts as its first.
    int best = 3;
    for (const auto &s : senses) best = std::min(best, SenseBadness(s));
    // A poor first sense costs at most 1 if a later one is good: grades 2, 0 give max(0, 1) = 1,
    // while 2, 2 stay 2.
    return std::max(best, std::min(SenseBadness(senses[0]), 1));
}

}  // namespace pellora::idxc
