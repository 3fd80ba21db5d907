// The list of candidates under the query box while the user types in the
// dictionary mode: completions of a beginning (pinyin and kana beginnings
// too), the headwords a wildcard pattern matches, corrections of a misspelt
// word. The history's own completion comes first: while a history entry
// begins with the typed text the box completes it as always, and the list
// stays closed, so the arrow keys step the history as they always did.
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "app/QueryBarRules.h"
#include "app/QueryBox.h"
#include "app/SuggestList.h"
#include "app/uMain.h"
#include "platform/core/Paths.h"
#include "settings/DirectionSettings.h"
#include "settings/uConfig.h"
#include "settings/uConst.h"
#include "suggest/SuggestService.h"

namespace {
constexpr std::int32_t kChinese = 2052;
constexpr int kSuggestions = 8;
// Longer texts are sentences, not words being typed.
constexpr int kLongestWord = 40;
// The list waits for a pause in typing this long.
constexpr int kPauseMs = 60;

bool LatinLettersOnly(const QString &text) {
    for (QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u' ' || c == u'\'')) return false;
    return true;
}
}  // namespace

void TVeltoMainFrm::ConnectSuggestions() {
    FSuggestList = new TSuggestList(cboxkey);
    cboxkey->AttachList(FSuggestList);
    FSuggestTimer = new QTimer(this);
    FSuggestTimer->setSingleShot(true);
    FSuggestTimer->setInterval(kPauseMs);
    connect(FSuggestTimer, &QTimer::timeout, this, &TVeltoMainFrm::AskSuggestions);
    connect(cboxkey, &TQueryBox::Typed, this, &TVeltoMainFrm::TypedIntoBox);
    // A text put into the box otherwise (a history entry, a picked word)
    // closes a list made for another text.
    connect(cboxkey->lineEdit(), &QLineEdit::textChanged, FSuggestList, [this] {
        if (FSuggestList->isVisible() && cboxkey->TypedText() != FSuggestList->ForText()) FSuggestList->Dismiss();
    });
    connect(FSuggestList, &TSuggestList::Picked, this,
            [this](const QString &word) { SearchText(reinterpret_cast<const char16_t *>(word.utf16())); });
}

std::vector<std::int32_t> TVeltoMainFrm::SuggestionLanguages(const QString &typed) {
    const QString text = TrimQueryText(typed);
    if (text.isEmpty() || text.size() > kLongestWord || !btnDict->isChecked()) return {};
    if (cboxkey->HistoryCompletes(typed)) return {};
    if (!FSuggestListOn) FSuggestListOn = ReadSuggestList(SysCfg.CfgFile);
    if (!*FSuggestListOn) return {};
    std::vector<std::int32_t> langs;
    // Latin letters typed where Chinese is the source are pinyin first.
    if (SysCfg.langsrc == kChinese && LatinLettersOnly(text)) langs.push_back(kChinese);
    const std::int32_t src = QueryDirectionFor(text).Src;
    if (std::find(langs.begin(), langs.end(), src) == langs.end()) langs.push_back(src);
    return langs;
}

void TVeltoMainFrm::TypedIntoBox() {
    if (SuggestionLanguages(cboxkey->TypedText()).empty()) {
        FSuggestTimer->stop();
        FSuggestList->Dismiss();
        return;
    }
    FSuggestTimer->start();
}

void TVeltoMainFrm::AskSuggestions() {
    const QString typed = cboxkey->TypedText();
    const std::vector<std::int32_t> langs = SuggestionLanguages(typed);
    if (langs.empty()) return;
    if (!FSuggest) {
        FSuggest = new TSuggestService(ProgramFolder(), ProgramFolder() + QStringLiteral("files/dict"), this);
        connect(FSuggest, &TSuggestService::Answered, this, &TVeltoMainFrm::SuggestionsAnswered);
    }
    FSuggest->Ask(langs, TrimQueryText(typed), kSuggestions);
}

void TVeltoMainFrm::SuggestionsAnswered(const QString &text, const QStringList &words) {
    // Only for the text still in the box, while the box is being typed into.
    const QString typed = cboxkey->TypedText();
    if (TrimQueryText(typed) != text || !cboxkey->lineEdit()->hasFocus() || SuggestionLanguages(typed).empty()) return;
    // A list holding only what is typed offers nothing.
    if (words.size() == 1 && words.front() == text) {
        FSuggestList->Dismiss();
        return;
    }
    FSuggestList->Offer(typed, words);
}
