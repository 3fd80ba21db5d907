/*
 * Makes the user's own dictionaries answer queries: the source looks up the folders, wraps each
 * dictionary of the catalog in an engine, and returns those the settings leave on, in the user's
 * order. It keeps the catalog and the engines from one call to the next and rebuilds both when the
 * folders change or after a reset. Indexing is handed to the catalog's background work, and an
 * engine whose index isn't ready gives no result instead of waiting. An engine looks the query up
 * in the index, reads each hit's article from the dictionary and returns it as text lines, for
 * HTML also as a formatted body.
 */
#include "enginelibs/dict/UserDictEngines.h"

#include "enginelibs/dict/DictServer.h"
#include "enginelibs/dict/UserDictResources.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "enginelibs/data/Shared.h"
#include "enginelibs/kit/Langs.h"
#include "enginelibs/kit/Utf.h"
#include "enginelibs/userdict/Catalog.h"
#include "enginelibs/userdict/Markup.h"

namespace pellora::dict {
namespace {

using kit::Json;
using userdict::Dictionary;

constexpr std::size_t kMaxArticles = 12;     // per dictionary and query
constexpr std::size_t kMaxLines = 400;       // per article
// A larger HTML body still gives its text lines; only the formatted "Html" field is left out.
constexpr std::size_t kMaxHtmlBytes = 1 << 20;

constexpr std::string_view kSection = "dicts";

// Items are trimmed and empty ones dropped: "a; b;;" gives "a" and "b", and an empty text gives an
// empty list.
std::vector<std::string> SplitList(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(';', start);
        if (end == std::string_view::npos) end = s.size();
        std::string item(kit::Trim(s.substr(start, end - start)));
        if (!item.empty()) out.push_back(item);
        start = end + 1;
    }
    return out;
}

// The lines of a plain-text body, trimmed, without empty ones.
Json TextLines(std::string_view body) {
    Json lines = Json::array();
    std::size_t start = 0;
    // The limit counts lines kept, so blank lines don't use it up.
    while (start < body.size() && lines.size() < kMaxLines) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = kit::Trim(body.substr(start, end - start));
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(std::string(line));
        start = end + 1;
    }
    return lines;
}

class UserDictEngine : public kit::Engine {
public:
    // The key is computed from FDict, not from d, which has been moved from by then. This relies
    // on FDict being declared before FKey, since members are initialised in order of declaration.
    UserDictEngine(std::shared_ptr<Dictionary> d, std::string name, std::shared_ptr<kit::DataSlot<data::Ecdict>> forms)
        : FDict(std::move(d)), FName(std::move(name)), FForms(std::move(forms)), FKey(DictionaryKey(*FDict)) {
        PublishDictionary(FKey, FDict);
    }

    std::string Name() const override { return FName; }

    std::optional<Json> Run(const kit::QueryInput &q, const kit::Settings &s) override {
        if (q.Text.empty() || !Serves(q, s)) return std::nullopt;
        // A dictionary whose index is still being built in the background has
        // nothing to say yet: it is not an engine that failed.
        auto index = FDict->ReadyIndex();
        if (!index) return std::nullopt;
        auto hits = index->Find(q.Text);
        std::string base;  // the word an English form was found under
        // Second try for an inflected English word: each base form is looked up in turn until one
        // has hits. Without the ECDICT data this step is skipped.
        if (hits.empty() && !kit::ContainsHan(q.Text)) {
            if (auto ec = data::EcdictOf(*FForms, s)) {
                for (const auto &b : ec->Inflections(kit::AsciiLower(q.Text))) {
                    base = std::string(ec->S(ec->Entry(b.Base).Key));
                    hits = index->Find(base);
                    if (!hits.empty()) break;
                }
            }
        }
        Json items = Json::array();
        for (const auto &hit : hits) {
            // Counts articles read, not hits, so an unreadable article doesn't take a place. A
            // cancelled query returns what it has so far.
            if (items.size() >= kMaxArticles || q.Cancelled()) break;
            std::string error;
            auto a = FDict->GetReader().Read(hit.Ref, &error);
            if (!a) continue;
            Json item = {{"Cixing", a->Headword.empty() ? std::string(hit.Headword) : a->Headword}};
            if (a->Kind == userdict::BodyKind::Html) {
                item["Explain"] = TextLines(userdict::HtmlToText(a->Body));
                // Sanitised, its files and links in the program's own scheme
                // (UserDictResources.h): the window shows it formatted.
                if (a->Body.size() <= kMaxHtmlBytes) item["Html"] = RichBody(a->Body, FKey);
            } else {
                item["Explain"] = TextLines(a->Body);
            }
            items.push_back(std::move(item));
        }
        if (items.empty()) return std::nullopt;
        return items;
    }

private:
    // Whether the user limited the dictionary to directions, and this is one.
    bool Serves(const kit::QueryInput &q, const kit::Settings &s) const {
        // With "en-de; DE-EN" set, a query from English to German forms "en-de" and matches the
        // first item. Only the setting's side is lower-cased.
        const std::string limits = s.Get(kSection, UserDictKey(FName) + ".Langs");
        if (limits.empty()) return true;
        const char *src = kit::Iso639_1(q.LangSrc), *tar = kit::Iso639_1(q.LangTar);
        // A language without a two-letter code can't be named in a limit, so a limited dictionary
        // doesn't answer for it.
        if (!src || !tar) return false;
        const std::string pair = std::string(src) + "-" + tar;
        for (const auto &p : SplitList(limits))
            if (kit::AsciiLower(p) == pair) return true;
        return false;
    }

    std::shared_ptr<Dictionary> FDict;
    std::string FName;
    std::shared_ptr<kit::DataSlot<data::Ecdict>> FForms;
    std::string FKey;  // of its files' addresses
};

// Engines are handed out as shared pointers and each shares its dictionary, so a query still
// running keeps both alive when the catalog is replaced.
class UserDictSource : public kit::EngineSource {
public:
    std::vector<std::shared_ptr<kit::Engine>> Engines(const kit::Settings &s) override {
        std::lock_guard lock(FMu);
        const auto folders = userdict::DictFolders(s.LibDir, s.Get(kSection, "Paths"),
                                                           s.Get(kSection, "SystemFolders", "1") != "0");
        // The exchange stands first so that the mark is cleared on every call. A reset that
        // arrives during the rebuild sets it again, and the next call rebuilds once more.
        if (FStale.exchange(false) || !FCatalog || folders != FFolders) {
            FFolders = folders;
            FCatalog.reset();  // stops its indexing first
            // Without the reset above, the new catalog would be constructed while the old one
            // still existed.
            FCatalog = std::make_unique<userdict::Catalog>(folders, userdict::IndexFolder(s.LibDir));
            FEngines.clear();
            // Names and dictionaries are matched by position, so both must keep the catalog's
            // order.
            const auto names = UserDictNames(*FCatalog);
            for (std::size_t i = 0; i < names.size(); ++i)
                FEngines.push_back(std::make_shared<UserDictEngine>(FCatalog->Dictionaries()[i], names[i], FForms));
        }
        // Every dictionary is indexed in the background, a newly found one too.
        for (const auto &d : FCatalog->Dictionaries()) {
            // A dictionary that failed isn't scheduled again until the catalog is rebuilt.
            if (d->GetState() == Dictionary::State::NotIndexed && !d->ReadyIndex()) FCatalog->Schedule(d);
        }
        std::vector<std::shared_ptr<kit::Engine>> on;
        for (const auto &e : FEngines)
            if (s.Get(kSection, UserDictKey(e->Name()), "1") != "0") on.push_back(e);
        const auto order = SplitList(s.Get(kSection, "Order"));
        // With Order "B;A" and A, B, C found, the ranks are 1, 0 and 2, giving B, A, C. Unlisted
        // engines share the last rank, and the stable sort keeps them as found.
        auto rank = [&](const std::shared_ptr<kit::Engine> &e) {
            for (std::size_t i = 0; i < order.size(); ++i)
                if (UserDictKey(order[i]) == UserDictKey(e->Name())) return i;
            return order.size();
        };
        std::stable_sort(on.begin(), on.end(), [&](const auto &a, const auto &b) { return rank(a) < rank(b); });
        // Added after the sort, so Order can't move it.
        if (DictServerConfigured(s)) on.push_back(FDictServer);
        return on;
    }

    // Called on the window's thread: it only marks the folders to be looked
    // at again by the next query, never waits for a query's search.
    void Reset() override {
        FStale = true;
        FForms->Reset();
    }

private:
    std::mutex FMu;  // guards the catalog and the engines
    std::atomic<bool> FStale{false};
    std::vector<std::string> FFolders;
    std::unique_ptr<userdict::Catalog> FCatalog;
    std::vector<std::shared_ptr<kit::Engine>> FEngines;
    // One slot for all engines, kept when they are rebuilt.
    std::shared_ptr<kit::DataSlot<data::Ecdict>> FForms = std::make_shared<kit::DataSlot<data::Ecdict>>();
    const std::shared_ptr<kit::Engine> FDictServer = MakeDictServerEngine();
};

}  // namespace

std::string UserDictKey(const std::string &name) { return userdict::SettingsKey(name); }

std::vector<std::string> UserDictNames(const userdict::Catalog &catalog) { return userdict::DictNames(catalog); }

std::unique_ptr<kit::EngineSource> MakeUserDictSource() { return std::make_unique<UserDictSource>(); }

}  // namespace pellora::dict
