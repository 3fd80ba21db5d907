// What a dictionary answer says about the word looked up, as a wordbook
// entry: its dictionary form (an inflection line such as
// "went：go 的过去式" leads to "go"), its reading (a phonetic "/ɡəʊ/", a
// pinyin label, kana in 【】) and its first senses.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "wordbook/Entry.h"

namespace pellora::wordbook {

// One line of a dictionary answer: a label and its meanings (a line without
// meanings is a heading).
struct AnswerLine {
    QString Label;
    QStringList Meanings;
};

// Fills Word, Reading and Senses from one engine's answer to the query;
// From, To and the rest are left to the caller. The word is the query
// itself when the answer names no other form.
Entry EntryFromAnswer(const QString &query, const QList<AnswerLine> &answer, int maxSenses = 3);

// The language codes the wordbook stores, from the engines' ids (2052,
// 1033, 1041, 1042); empty for others.
QString LanguageCode(int lcid);
int LanguageId(const QString &code);

}  // namespace pellora::wordbook
