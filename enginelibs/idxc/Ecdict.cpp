// The ECDICT index: ECDICT's SQLite database (table stardict) read with
// SQLite, its translation lines and senses ranked by what the data says about
// how common they are, its inflection links joined with WordNet's exception
// lists, and its multi-word headwords indexed by their words.
//
// Ranking, all from data, no word lists:
// - a sense (one Chinese translation) weighs by the jieba frequency of the
//   Chinese word, by whether CC-CEDICT gives the English word as a sense of
//   that Chinese word (more when it is that word's first sense), and by how
//   often the entry itself repeats it across its lines;
// - a line (one part of speech) weighs by its best senses and by how often
//   WordNet's tagged corpus uses the English word in that part of speech.
#include "enginelibs/idxc/Ecdict.h"

#include "enginelibs/idxc/EcdictCommon.h"

#include <sqlite3.h>

#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "enginelibs/idxc/Common.h"
#include "enginelibs/idxc/Ranking.h"
#include "enginelibs/kit/EcdictFormat.h"
#include "enginelibs/kit/Utf.h"

namespace pellora::idxc {

namespace {

struct Row {
    std::string Word, Key, Phonetic, Translation, Tags, Exchange;
    std::uint32_t Frq = 0, Bnc = 0, Collins = 0, Oxford = 0;
};

std::vector<Row> ReadStardict(const std::string &path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw Fail("cannot open " + path + ": " + why);
    }
    const char *sql =
        "SELECT word, phonetic, translation, tag, exchange, frq, bnc, collins, oxford FROM stardict "
        "WHERE translation IS NOT NULL AND translation <> ''";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::string why = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw Fail(path + ": not an ECDICT database (" + why + ")");
    }
    auto text = [&](int col) {
        const unsigned char *t = sqlite3_column_text(st, col);
        return t ? std::string(reinterpret_cast<const char *>(t), std::size_t(sqlite3_column_bytes(st, col)))
                 : std::string();
    };
    auto number = [&](int col) {
        sqlite3_int64 v = sqlite3_column_int64(st, col);
        return std::uint32_t(std::clamp<sqlite3_int64>(v, 0, 0xFFFFFFF));
    };
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Row r;
        r.Word = std::string(kit::Trim(text(0)));
        if (r.Word.empty() || r.Word.size() > 200) continue;
        r.Key = kit::AsciiLower(r.Word);
        r.Phonetic = text(1);
        r.Translation = text(2);
        r.Tags = text(3);
        r.Exchange = text(4);
        r.Frq = number(5);
        r.Bnc = number(6);
        r.Collins = std::min<std::uint32_t>(number(7), 5);
        r.Oxford = number(8) ? 1 : 0;
        rows.push_back(std::move(r));
    }
    std::string why = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (!why.empty()) throw Fail(path + ": " + why);
    if (rows.empty()) throw Fail(path + ": no entries");
    return rows;
}

// How common a word is by its corpus ranks; smaller is more common.
std::uint32_t Rank(const Row &r) {
    if (r.Frq && r.Bnc) return std::min(r.Frq, r.Bnc);
    if (r.Frq || r.Bnc) return std::max(r.Frq, r.Bnc);
    return 1000000 - r.Collins * 1000 - r.Oxford * 5000;
}

std::uint32_t KindBit(char k) {
    switch (k) {
        case 'p':
            return idx::kEcPast;
        case 'd':
            return idx::kEcPastParticiple;
        case 'i':
            return idx::kEcPresentParticiple;
        case '3':
            return idx::kEcThirdPerson;
        case 'r':
            return idx::kEcComparative;
        case 't':
            return idx::kEcSuperlative;
        case 's':
            return idx::kEcPlural;
        default:
            return 0;
    }
}

}  // namespace

int CompileEcdict(const std::string &sqlitePath, const std::string &cedictPath, const std::string &jiebaPath,
                  const std::string &wordnetDir, const std::string &out) {
    RankingData rd = RankingData::Load(cedictPath, jiebaPath, wordnetDir);
    std::vector<Row> rows = ReadStardict(sqlitePath);
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Key < b.Key; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.Key == b.Key; }),
               rows.end());

    Pool pool;
    std::vector<idx::EcEntry> entries;
    entries.reserve(rows.size());
    std::vector<std::string> firstSense(rows.size());
    std::vector<bool> domainOnly(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        std::vector<TransLine> lines =
            RankLines(rd, r.Key, r.Translation, r.Frq && r.Bnc ? std::min(r.Frq, r.Bnc) : std::max(r.Frq, r.Bnc));
        std::string joined;
        for (const auto &l : lines) {
            if (!joined.empty()) joined += '\n';
            joined += l.Label;
            for (const auto &s : l.Senses) joined += '\t' + s;
        }
        if (!lines.empty() && !lines[0].Senses.empty()) firstSense[i] = lines[0].Senses[0];
        domainOnly[i] = lines.empty() || IsDomainLabel(lines[0].Label);
        entries.push_back({pool.Add(r.Key), pool.Add(r.Word), pool.Add(kit::Trim(r.Phonetic)), pool.Add(joined),
                           pool.Add(kit::Trim(r.Tags)), r.Frq ? r.Frq : r.Bnc, std::uint16_t(r.Collins),
                           std::uint16_t(r.Oxford)});
    }
    auto find = [&](std::string_view key) -> std::int64_t {
        auto it =
            std::lower_bound(rows.begin(), rows.end(), key, [](const Row &r, std::string_view k) { return r.Key < k; });
        return it != rows.end() && it->Key == key ? it - rows.begin() : -1;
    };

    // Inflections: ECDICT's links both ways ("p:went" on go, "0:go/1:p" on
    // went), then WordNet's exception lists for what ECDICT leaves out.
    std::map<std::string, std::map<std::uint32_t, std::uint32_t>> infl;  // form -> base -> kinds
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string base0;
        std::uint32_t kinds0 = 0;
        std::istringstream parts(rows[i].Exchange);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.size() < 3 || part[1] != ':') continue;
            std::string value = kit::AsciiLower(kit::Trim(part.substr(2)));
            if (part[0] == '0') {
                base0 = value;
            } else if (part[0] == '1') {
                for (char k : value) kinds0 |= KindBit(k);
            } else if (std::uint32_t bit = KindBit(part[0]); bit && !value.empty() && value != rows[i].Key) {
                infl[value][std::uint32_t(i)] |= bit;
            }
        }
        if (!base0.empty() && base0 != rows[i].Key && kinds0) {
            std::int64_t b = find(base0);
            if (b >= 0) infl[rows[i].Key][std::uint32_t(b)] |= kinds0;
        }
    }
    for (const auto &[form, base, pos] : rd.Exceptions) {
        std::int64_t b = find(base);
        if (b < 0 || base == form) continue;
        auto &slot = infl[form][std::uint32_t(b)];
        if (slot) continue;
        if (pos == 0)
            slot = idx::kEcPlural;
        else if (pos == 1)
            slot = idx::kEcOtherForm;
        else
            slot = form.ends_with("st") ? idx::kEcSuperlative : idx::kEcComparative;
    }
    std::vector<idx::EcInflection> inflections;
    for (const auto &[form, bases] : infl) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list(bases.begin(), bases.end());
        // The commonest base first: "does" is a form of do before one of doe.
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto &a, const auto &b) { return Rank(rows[a.first]) < Rank(rows[b.first]); });
        for (const auto &[b, kinds] : list) inflections.push_back({pool.Add(form), b, kinds});
    }

    // Phrases: multi-word headwords by each of their words, the commonest
    // first; a word keeps its best few hundred.
    constexpr std::size_t kPhrasesPerWord = 200;
    std::map<std::string, std::vector<std::pair<double, std::uint32_t>>> phrases;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        if (r.Key.find(' ') == std::string::npos || firstSense[i].empty()) continue;
        auto words = kit::AsciiWords(r.Key);
        if (words.size() < 2 || words.size() > 8) continue;
        double score = 0;
        std::uint32_t rank = std::min(r.Frq ? r.Frq : 1000000u, r.Bnc ? r.Bnc : 1000000u);
        if (rank < 1000000) score += 6 - std::log10(double(rank));
        score += r.Collins + 2.0 * r.Oxford + (r.Tags.empty() ? 0 : 2);
        score += 0.8 * std::log10(1.0 + rd.Freq(NormalizeChinese(firstSense[i])));
        score -= 0.3 * double(words.size());
        if (domainOnly[i]) score -= 2;
        if (r.Word != r.Key) score -= 1;  // names and other capitalised headwords
        std::set<std::string> seen;
        for (const auto &w : words)
            if (seen.insert(w).second) phrases[w].push_back({score, std::uint32_t(i)});
    }
    std::vector<idx::EcWordKey> phraseWords;
    std::vector<std::uint32_t> phrasePost;
    for (auto &[w, list] : phrases) {
        std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        if (list.size() > kPhrasesPerWord) list.resize(kPhrasesPerWord);
        phraseWords.push_back({pool.Add(w), std::uint32_t(phrasePost.size()), std::uint32_t(list.size())});
        for (const auto &p : list) phrasePost.push_back(p.second);
    }

    Writer wr;
    wr.AddBytes(idx::kSecEcPool, pool.Bytes());
    wr.Add(idx::kSecEcEntries, entries);
    wr.Add(idx::kSecEcInflections, inflections);
    wr.Add(idx::kSecEcPhraseWords, phraseWords);
    wr.Add(idx::kSecEcPhrasePost, phrasePost);
    wr.Add(idx::kSecEcCommon, CommonWords(pool, entries, inflections));
    wr.Write(out, idx::kKindEcdict);
    return 0;
}

}  // namespace pellora::idxc
