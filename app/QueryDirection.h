// The direction a query runs in. A text whose script plainly names another
// language than the set source runs in the direction that language gives,
// Chinese staying on one side; the settings themselves do not change.
#pragma once

#include <QString>
#include <cstdint>

// The language a text's script plainly names, as a language code: Chinese
// (Chinese characters and no letters of another script), Japanese (kana, no
// hangul), Korean (hangul, no kana), English (Latin letters only); 0 when it
// names none (Chinese characters mixed with Latin letters, digits and
// punctuation only, another script).
std::int32_t ScriptLanguage(const QString &text);

struct TQueryDirection {
    std::int32_t Src = 0;
    std::int32_t Tar = 0;
    bool Switched = false;  // differs from the set direction
    bool operator==(const TQueryDirection &) const = default;
};

// The direction for a text under the set direction langSrc -> langTar:
// - the set one when the script names no language, names the set source, or
//   is Chinese characters alone under Japanese (kanji are Japanese too);
// - reversed when the script names the set target;
// - otherwise the named language -> Chinese; a set pair without Chinese
//   stays when Chinese is typed.
TQueryDirection ChooseQueryDirection(const QString &text, std::int32_t langSrc, std::int32_t langTar);

// What the status strip says about a switched direction ("已自动改为中文→英文"),
// and a longer explanation for its tool tip; empty for the set direction.
QString DirectionNote(const TQueryDirection &direction);
QString DirectionNoteDetail(const TQueryDirection &direction);
