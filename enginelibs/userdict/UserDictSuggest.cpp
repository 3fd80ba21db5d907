#include "enginelibs/userdict/UserDictSuggest.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "enginelibs/kit/Ini.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Utf.h"
#include "enginelibs/userdict/Catalog.h"
#include "platform/core/Locations.h"
#include "platform/core/Scripts.h"

namespace pellora::userdict {
namespace {

using Clock = std::chrono::steady_clock;

// A user's headword costs more than the common words of the indexes we ship
// (counted English words, Collins and Oxford ones; common Chinese, Japanese
// and Korean words) and less than the words nobody has counted.
constexpr double kUserWordCost = 12.5;
// Patterns look at no more entries than this in one dictionary.
constexpr std::size_t kMatchScan = 200000;
// How often the settings and the indexes are looked at again, and the
// folders walked again.
constexpr auto kRecheck = std::chrono::seconds(5);
constexpr auto kRescan = std::chrono::seconds(60);
constexpr std::size_t kSample = 64;

class UserDictSource : public data::SuggestSource {
public:
    UserDictSource(std::shared_ptr<const Index> index, std::int32_t lang) : FIndex(std::move(index)), FLang(lang) {}
    std::int32_t Lang() const override { return FLang; }

    void Complete(std::string_view prefix, std::size_t limit, std::vector<data::Suggestion> &out) const override {
        Add(FIndex->Complete(prefix, limit), out);
    }

    void Match(std::string_view pattern, std::size_t limit, std::vector<data::Suggestion> &out) const override {
        Add(FIndex->Match(pattern, limit, kMatchScan), out);
    }

    bool Knows(std::string_view word) const override { return !FIndex->Find(word).empty(); }

private:
    static void Add(const std::vector<std::string_view> &words, std::vector<data::Suggestion> &out) {
        // The index's order (folded, so "apple" near "Apple") decides among them.
        for (std::size_t i = 0; i < words.size(); ++i)
            out.push_back({std::string(words[i]), kUserWordCost + 1e-3 * double(i) / double(words.size())});
    }

    std::shared_ptr<const Index> FIndex;
    std::int32_t FLang;
};

std::int32_t LangOfCode(std::string_view code) {
    for (std::int32_t lang : {kit::kLangEnglish, kit::kLangChinese, kit::kLangJapanese, kit::kLangKorean})
        if (kit::AsciiLower(code) == kit::Iso639_1(lang)) return lang;
    return 0;
}

// Whether a dictionary limited to some directions (<name>.Langs=en-de;de-en)
// answers queries in `lang`: one of them starts from it. The target of a
// word being typed is not known here, so any target will do.
bool Serves(std::string_view limits, std::int32_t lang) {
    if (limits.empty()) return true;
    const std::string from = std::string(kit::Iso639_1(lang)) + "-";
    for (std::size_t start = 0; start <= limits.size();) {
        std::size_t end = limits.find(';', start);
        if (end == std::string_view::npos) end = limits.size();
        if (kit::AsciiLower(kit::Trim(limits.substr(start, end - start))).starts_with(from)) return true;
        start = end + 1;
    }
    return false;
}

// What the suggester keeps of the user's dictionaries of one program folder.
struct UserDicts {
    std::mutex Mu;
    bool Looked = false;
    Clock::time_point Checked, Scanned;
    std::vector<std::string> Folders;
    std::unique_ptr<Catalog> Found;
    // The source made for each dictionary once its index was opened (null
    // when its headwords are in none of our languages).
    std::map<const Dictionary *, std::shared_ptr<const data::SuggestSource>> Sources;
};

void LookAgain(UserDicts &u, data::Suggester &suggester, const std::string &programDir) {
    const Locations loc = LocateFiles(programDir);
    const kit::IniFile ini = kit::IniFile::Load(::access(loc.CfgFile.c_str(), F_OK) == 0 ? loc.CfgFile : loc.ShippedCfg);
    const auto folders =
        DictFolders(programDir, ini.Get("dicts", "Paths"), ini.Get("dicts", "SystemFolders", "1") != "0");
    const auto now = Clock::now();
    if (!u.Found || folders != u.Folders || now - u.Scanned >= kRescan) {
        u.Found = std::make_unique<Catalog>(folders, IndexFolder(programDir));
        u.Folders = folders;
        u.Scanned = now;
        u.Sources.clear();
    }
    std::vector<std::shared_ptr<const data::SuggestSource>> on;
    const auto names = DictNames(*u.Found);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto &d = u.Found->Dictionaries()[i];
        if (ini.Get("dicts", SettingsKey(names[i]), "1") == "0") continue;
        auto known = u.Sources.find(d.get());
        if (known == u.Sources.end()) {
            // Only an index built already (by the dictionary engines, or by
            // pellora-lookup --dicts) is opened: nothing is built here.
            auto index = d->ReadyIndex();
            if (!index) continue;
            const std::int32_t lang = HeadwordLang(d->Info(), *index);
            known = u.Sources.emplace(d.get(), lang ? MakeSuggestSource(index, lang) : nullptr).first;
        }
        if (known->second && Serves(ini.Get("dicts", SettingsKey(names[i]) + ".Langs"), known->second->Lang()))
            on.push_back(known->second);
    }
    suggester.Replace("userdict", std::move(on));
}

}  // namespace

std::int32_t HeadwordLang(const DictInfo &info, const Index &index) {
    if (!info.SourceLang.empty()) return LangOfCode(info.SourceLang);
    // Japanese headwords are often in kanji alone: a few in kana tell.
    std::size_t latin = 0, han = 0, kana = 0, hangul = 0;
    const std::size_t n = index.Size(), step = std::max<std::size_t>(1, n / kSample);
    for (std::size_t i = 0; i < n; i += step) {
        const TScripts s = ScanScripts(kit::ToUtf32(index.HeadwordAt(i)));
        if (s.Hangul)
            ++hangul;
        else if (s.Kana)
            ++kana;
        else if (s.Han)
            ++han;
        else if (s.Latin && !s.Other)
            ++latin;
    }
    const std::size_t japanese = 4 * kana;
    const std::size_t best = std::max({latin, han, japanese, hangul});
    if (best == 0) return 0;
    if (best == hangul) return kit::kLangKorean;
    if (best == japanese) return kit::kLangJapanese;
    if (best == han) return kit::kLangChinese;
    return kit::kLangEnglish;
}

std::shared_ptr<const data::SuggestSource> MakeSuggestSource(std::shared_ptr<const Index> index, std::int32_t lang) {
    return std::make_shared<UserDictSource>(std::move(index), lang);
}

std::shared_ptr<data::Suggester> SuggesterWithUserDicts(const std::string &programDir) {
    std::string dir = programDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    auto suggester = data::SharedSuggester(dir + "/files/dict");
    static std::mutex mu;
    static std::map<std::string, UserDicts> all;
    UserDicts *u;
    {
        std::lock_guard lock(mu);
        u = &all[dir];
    }
    std::unique_lock lock(u->Mu, std::try_to_lock);
    if (!lock.owns_lock()) return suggester;  // another thread is looking
    const auto now = Clock::now();
    if (u->Looked && now - u->Checked < kRecheck) return suggester;
    LookAgain(*u, *suggester, dir);
    u->Looked = true;
    u->Checked = Clock::now();
    return suggester;
}

}  // namespace pellora::userdict
