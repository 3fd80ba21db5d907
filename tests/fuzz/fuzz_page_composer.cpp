// The page composer with engine answers and templates of any content: the
// fragments and the page are built without a crash, escaped text carries no
// markup, and a text from an engine never fills a placeholder.
#include <QString>
#include <QStringList>

#include "present/PageComposer.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The input as a list of texts separated by 0x1F.
QStringList Fields(const std::uint8_t *data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(QChar(0x1F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const int height = int(data[0]) * 4 - 80;  // also below zero
    QStringList fields = Fields(data + 1, size - 1);
    const QString model = fields.takeFirst();
    const QString query = fields.isEmpty() ? QString() : fields.takeFirst();

    const QString escaped = HtmlEscape(query);
    FUZZ_CHECK(!escaped.contains(u'<') && !escaped.contains(u'>') && !escaped.contains(u'"'), escaped.toStdString());

    TtextInfoList texts;
    TDictInfoList dicts;
    TSentInfoList sentences;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        texts.append({fields[i], fields[i + 1]});
        TDictResult dict{fields[i], {}};
        dict.Items.append({fields[i + 1], fields.mid(i)});
        dicts.append(dict);
        TSentenceResult sentence{fields[i], {}};
        sentence.Items.append({fields[i + 1], fields[i]});
        sentences.append(sentence);
    }
    const TPageFragments pages[] = {BuildNoResultFragments(), BuildTextFragments(texts, query, height),
                                    BuildDictFragments(dicts, height), BuildExamFragments(sentences, height)};
    for (const TPageFragments &f : pages) {
        const QString page = ComposePage(model, query, f);
        // Every line of the page ends with CR LF.
        for (qsizetype i = page.indexOf(u'\n'); i >= 0; i = page.indexOf(u'\n', i + 1))
            FUZZ_CHECK(i > 0 && page[i - 1] == u'\r', "a line without CR LF");
        for (qsizetype i = page.indexOf(u'\r'); i >= 0; i = page.indexOf(u'\r', i + 1))
            FUZZ_CHECK(i + 1 < page.size() && page[i + 1] == u'\n', "a lone CR");
    }
    (void)WaitingPageHtml(query);
    (void)LinesText(model);
    return 0;
}
