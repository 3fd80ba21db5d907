/*
 * Runs Japanese text through a MeCab library loaded at run time and turns its textual output into
 * morphemes. Get loads the library and builds one shared analyser, Parse calls the tagger under a
 * lock and copies the answer, and ParseMecabOutput splits that copy without needing the library.
 * JapaneseFormName stands apart: it names a conjugation from the text after the stem with a fixed
 * table.
 */
#include "enginelibs/data/Mecab.h"

#include <dlfcn.h>

#include <mutex>

namespace pellora::data {

struct JapaneseAnalyser::Impl {
    using NewFn = void *(*)(const char *);
    using ParseFn = const char *(*)(void *, const char *, std::size_t);
    void *Lib = nullptr;
    void *Tagger = nullptr;
    ParseFn Sparse = nullptr;
    mutable std::mutex Mu;  // one MeCab tagger parses one text at a time
};

// The static local is initialised once even when several threads arrive together. A null result is
// stored like any other, so a failed load is not tried again.
const JapaneseAnalyser *JapaneseAnalyser::Get() {
    // Loaded once and kept for the process's life: MeCab's dictionary is
    // mapped, and unloading it while an engine thread parses would be unsafe.
    static const JapaneseAnalyser *analyser = []() -> const JapaneseAnalyser * {
        void *lib = dlopen("libmecab.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        auto create = reinterpret_cast<Impl::NewFn>(dlsym(lib, "mecab_new2"));
        auto sparse = reinterpret_cast<Impl::ParseFn>(dlsym(lib, "mecab_sparse_tostr2"));
        // The tagger is created only when both symbols were found; a missing symbol and a failed
        // creation then share the clean-up below.
        void *tagger = create && sparse ? create("") : nullptr;
        if (!tagger) {
            dlclose(lib);
            return nullptr;
        }
        auto *impl = new Impl;
        impl->Lib = lib;
        impl->Tagger = tagger;
        impl->Sparse = sparse;
        return new JapaneseAnalyser(impl);
    }();
    return analyser;
}

std::vector<Morpheme> JapaneseAnalyser::Parse(std::string_view text) const {
    if (text.empty()) return {};
    std::string out;
    {
        // The tagger owns the string it returns and reuses it on the next parse, so the copy into
        // `out` has to happen before the lock is released. Splitting the copy needs no lock.
        std::lock_guard lock(FImpl->Mu);
        const char *r = FImpl->Sparse(FImpl->Tagger, text.data(), text.size());
        if (!r) return {};
        out = r;
    }
    return ParseMecabOutput(out);
}

std::vector<Morpheme> ParseMecabOutput(std::string_view out) {
    std::vector<Morpheme> result;
    while (!out.empty()) {
        const std::size_t nl = out.find('\n');
        std::string_view line = out.substr(0, nl);
        out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
        if (line == "EOS") break;
        const std::size_t tab = line.find('\t');
        // A line without a tab, or with nothing before it, has no surface and is skipped; parsing
        // goes on with the next line.
        if (tab == std::string_view::npos || tab == 0) continue;
        Morpheme m;
        m.Surface = std::string(line.substr(0, tab));
        std::vector<std::string_view> f;
        std::string_view rest = line.substr(tab + 1);
        // The bound is <= so that an empty last field is kept: "a,b," gives three fields.
        // Positions matter, because the features are read by index below.
        for (std::size_t i = 0; i <= rest.size();) {
            const std::size_t c = std::min(rest.find(',', i), rest.size());
            f.push_back(rest.substr(i, c - i));
            i = c + 1;
        }
        m.Pos = f.size() > 0 ? std::string(f[0]) : std::string();
        m.Detail = f.size() > 1 ? std::string(f[1]) : std::string();
        // ipadic: the dictionary form is the seventh feature, "*" when unknown.
        m.Base = f.size() > 6 && f[6] != "*" && !f[6].empty() ? std::string(f[6]) : m.Surface;
        result.push_back(std::move(m));
    }
    return result;
}

std::string JapaneseFormName(std::string_view rest) {
    // The most telling ending first: 食べていません is negative and polite
    // before it is progressive.
    static const std::pair<std::string_view, std::string_view> names[] = {
        {"ませんでした", "敬体否定过去式"}, {"ていました", "进行式（敬体过去）"}, {"ています", "进行式（敬体）"},
        {"ている", "进行式"}, {"でいる", "进行式"}, {"てる", "进行式"}, {"でる", "进行式"},
        {"ないで", "否定て形"}, {"なくて", "否定て形"}, {"なかった", "否定过去式"}, {"ました", "敬体过去式"},
        {"ません", "敬体否定形"}, {"ます", "敬体"}, {"させる", "使役形"}, {"させ", "使役形"},
        {"られる", "可能/被动形"}, {"られ", "可能/被动形"}, {"れる", "可能/被动形"}, {"える", "可能形"},
        {"ける", "可能形"}, {"せる", "可能形"}, {"てる", "可能形"}, {"める", "可能形"}, {"べる", "可能形"},
        {"ねる", "可能形"}, {"げる", "可能形"}, {"たい", "愿望形"}, {"ない", "否定形"}, {"ば", "假定形"},
        {"よう", "意志形"}, {"う", "意志形"}, {"た", "过去式"}, {"だ", "过去式"}, {"て", "て形"}, {"で", "て形"},
    };
    // The ending may stand anywhere in `rest`, and the first hit in the table wins. なかった also
    // contains た, so a longer ending must stay ahead of the shorter ones inside it.
    for (const auto &[ending, name] : names)
        if (rest.find(ending) != std::string_view::npos) return std::string(name);
    return {};
}

}  // namespace pellora::data
