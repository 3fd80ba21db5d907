// Finding the word the user means: completions of a partly typed word,
// headwords matching a wildcard pattern, and the nearest headwords of a
// word that is not in any dictionary ("did you mean").
//
// Every dictionary takes part through one small interface, so a source of
// words (an index we ship, a user's own dictionary) only says what it holds
// and how common each word is; the suggester merges them, cheapest first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellora::data {

struct Suggestion {
    std::string Word;
    // Lower is better: about -ln of how often the word is met, plus the
    // weighted distance for a correction.
    double Cost = 0;
};

class SuggestSource {
public:
    virtual ~SuggestSource() = default;
    // The language (LCID) of the source's headwords.
    virtual std::int32_t Lang() const = 0;
    // Headwords beginning with `prefix` (for Chinese also toneless pinyin,
    // for Japanese a reading in kana); up to `limit` of the cheapest.
    virtual void Complete(std::string_view prefix, std::size_t limit, std::vector<Suggestion> &out) const = 0;
    // Headwords matching a pattern with `*` and `?`.
    virtual void Match(std::string_view pattern, std::size_t limit, std::vector<Suggestion> &out) const = 0;
    // Headwords near a misspelt word; nothing where the source has no
    // spelling model.
    virtual void Correct(std::string_view, std::size_t, std::vector<Suggestion> &) const {}
    // Whether the word is one a user would mean (a headword; for English a
    // word in common use, since the big dictionary also lists misspellings).
    virtual bool Knows(std::string_view word) const = 0;
};

class Suggester {
public:
    // The indexes we ship are opened from `dictDir` when a language is first asked.
    explicit Suggester(std::string dictDir);
    ~Suggester();
    Suggester(const Suggester &) = delete;
    Suggester &operator=(const Suggester &) = delete;

    // A further source, such as a user's dictionary.
    void Add(std::shared_ptr<const SuggestSource> source);
    // Puts `sources` in place of those last given under the name `group`
    // (the user's dictionaries, when they were looked for again).
    void Replace(const std::string &group, std::vector<std::shared_ptr<const SuggestSource>> sources);

    std::vector<std::string> Complete(std::int32_t lang, std::string_view prefix, std::size_t limit) const;
    std::vector<std::string> Match(std::int32_t lang, std::string_view pattern, std::size_t limit) const;
    // The words a user probably meant by a word not found: the nearest
    // headwords where a spelling model exists, else the completions of the
    // longest beginning of the word that has any ("勉強しています" -> 勉強).
    std::vector<std::string> Correct(std::int32_t lang, std::string_view word, std::size_t limit) const;
    bool Knows(std::int32_t lang, std::string_view word) const;
    // What a list of candidates shows for a text being typed: the matches of
    // a pattern; for an English word nobody would mean (and that begins no
    // headword of the sources given under a group), its corrections before
    // its completions; else its completions, or its corrections when nothing
    // completes it.
    std::vector<std::string> Suggest(std::int32_t lang, std::string_view text, std::size_t limit) const;
    // What the list under the query box shows while a word is being typed:
    // the matches of a pattern; else the completions a user would mean (for
    // English not the misspellings the big dictionary lists), then the
    // corrections of the text as it stands.
    std::vector<std::string> WhileTyping(std::int32_t lang, std::string_view text, std::size_t limit) const;

private:
    std::vector<std::shared_ptr<const SuggestSource>> SourcesFor(std::int32_t lang) const;
    // Whether a source given under a group has a headword beginning with `prefix`.
    bool GroupsComplete(std::int32_t lang, std::string_view prefix) const;
    template <class Fn>
    std::vector<std::string> Merge(std::int32_t lang, std::size_t limit, Fn &&ask) const;

    const std::string FDictDir;
    mutable std::mutex FMu;
    mutable std::vector<std::int32_t> FOpened;  // languages whose shipped sources were opened
    mutable std::vector<std::shared_ptr<const SuggestSource>> FSources;
    std::vector<std::pair<std::string, std::vector<std::shared_ptr<const SuggestSource>>>> FGroups;
};

// The process's suggester over the indexes in `dictDir`.
std::shared_ptr<Suggester> SharedSuggester(const std::string &dictDir);

// Toneless pinyin without blanks ("píng guǒ" -> "pingguo"; ü as "v").
std::string Toneless(std::string_view pinyin);

}  // namespace pellora::data
