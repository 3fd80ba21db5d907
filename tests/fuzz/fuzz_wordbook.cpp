// What the wordbook reads from outside: AnkiConnect's answers, and the
// dictionaries' answers it takes a word's form, reading and senses from.
// Any bytes give a result or a reason, never a crash; an entry keeps at most
// the senses asked for and always names a word.
#include <QString>
#include <QStringList>

#include "tests/fuzz/FuzzSupport.h"
#include "wordbook/AnkiConnect.h"
#include "wordbook/DictEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        (void)pellora::wordbook::AnkiReplyResult(bytes, QStringLiteral("http://127.0.0.1:8765"));
    } catch (const pellora::wordbook::WordbookError &e) {
        FUZZ_CHECK(e.what()[0] != '\0', "a refusal without a reason");
    }
    // The first line is the query; each further line a label and its
    // meanings, separated by tabs.
    const QStringList lines = QString::fromUtf8(bytes).split('\n');
    QList<pellora::wordbook::AnswerLine> answer;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringList cells = lines[i].split('\t');
        const QString label = cells.takeFirst();
        answer.append({label, cells});
    }
    const QString query = lines.first().trimmed().isEmpty() ? QStringLiteral("word") : lines.first();
    const auto e = pellora::wordbook::EntryFromAnswer(query, answer, 3);
    FUZZ_CHECK(e.Senses.size() <= 3, "more senses than asked for");
    FUZZ_CHECK(!e.Word.isEmpty(), "an entry without a word");
    return 0;
}
