#include "wordbook/DictEntry.h"

#include <QRegularExpression>

namespace pellora::wordbook {

namespace {

// "went：go 的过去式": the form looked up, then its dictionary form.
bool InflectionBase(const QString &label, QString *base) {
    static const QRegularExpression re(QStringLiteral("^.+：(.+?) 的\\S+$"));
    const auto m = re.match(label);
    if (!m.hasMatch()) return false;
    *base = m.captured(1).trimmed();
    return !base->isEmpty();
}

// A heading that names a word: "go /ɡəʊ/", "行く【いく】", "학교（學校）".
bool Headword(const QString &label, QString *word, QString *reading) {
    static const QRegularExpression phonetic(QStringLiteral("^(.+?) /(.*)/$"));
    static const QRegularExpression bracketed(QStringLiteral("^([^【（]+)[【（](.+)[】）]$"));
    if (auto m = phonetic.match(label); m.hasMatch()) {
        *word = m.captured(1).trimmed();
        *reading = m.captured(2).trimmed();
        return true;
    }
    if (auto m = bracketed.match(label); m.hasMatch()) {
        *word = m.captured(1).trimmed();
        *reading = m.captured(2).trimmed();
        return true;
    }
    return false;
}

// A pinyin label ("xue2 xi2", "Běi jīng"): Latin letters, tone digits,
// spaces, the u-colon spelling.
bool IsPinyin(const QString &label) {
    if (label.isEmpty()) return false;
    bool letter = false;
    for (QChar c : label) {
        if (c.isLetter() && c.script() == QChar::Script_Latin) {
            letter = true;
            continue;
        }
        if (!(c.isDigit() || c.isSpace() || c == ':' || c == '\'' || c == ',' || c == '-' || c == '.' || c == QChar(0x00B7)))
            return false;
    }
    return letter;
}

bool ContainsCjk(const QString &s) {
    for (QChar c : s)
        if (c.script() == QChar::Script_Han || c.script() == QChar::Script_Hiragana ||
            c.script() == QChar::Script_Katakana || c.script() == QChar::Script_Hangul)
            return true;
    return false;
}

}  // namespace

Entry EntryFromAnswer(const QString &query, const QList<AnswerLine> &answer, int maxSenses) {
    Entry e;
    e.Word = query.trimmed();
    int i = 0;
    // Headings first: an inflection line, then the entry's headword.
    for (; i < answer.size() && answer[i].Meanings.isEmpty(); ++i) {
        QString base;
        // A heading that names no word leaves the word as it was.
        if (InflectionBase(answer[i].Label, &base)) {
            if (!base.trimmed().isEmpty()) e.Word = base;
            continue;
        }
        QString word, reading;
        if (Headword(answer[i].Label, &word, &reading) && !word.trimmed().isEmpty()) {
            e.Word = word;
            e.Reading = reading;
        }
    }
    // The first lines with meanings; the first one's label may be the
    // headword itself (kana, hangul) or the reading (pinyin).
    for (bool first = true; i < answer.size() && e.Senses.size() < maxSenses; ++i, first = false) {
        const AnswerLine &line = answer[i];
        if (line.Meanings.isEmpty()) {
            if (!e.Senses.isEmpty()) break;  // the next entry's heading
            continue;
        }
        QString label = line.Label;
        QString word, reading;
        if (first && e.Reading.isEmpty()) {
            if (Headword(label, &word, &reading) && ContainsCjk(word)) {
                e.Word = word;
                e.Reading = reading;
                label.clear();
            } else if (ContainsCjk(e.Word) && IsPinyin(label)) {
                e.Reading = label;
                label.clear();
            }
        }
        const QString meanings = line.Meanings.join(QStringLiteral("；"));
        e.Senses << (label.isEmpty() || label == QStringLiteral("释义") ? meanings : label + ' ' + meanings);
    }
    return e;
}

QString LanguageCode(int lcid) {
    switch (lcid) {
        case 2052: return QStringLiteral("zh");
        case 1033: return QStringLiteral("en");
        case 1041: return QStringLiteral("ja");
        case 1042: return QStringLiteral("ko");
        default: return {};
    }
}

int LanguageId(const QString &code) {
    const QString c = code.trimmed().toLower();
    if (c == QStringLiteral("zh")) return 2052;
    if (c == QStringLiteral("en")) return 1033;
    if (c == QStringLiteral("ja")) return 1041;
    if (c == QStringLiteral("ko")) return 1042;
    return 0;
}

}  // namespace pellora::wordbook
