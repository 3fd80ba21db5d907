#include "present/PageComposer.h"

#include "present/NearestWords.h"

#include <QStringList>

#include <array>

namespace {

// A tab body is built line by line; its text ends every line with CR LF.
class TBodyLines {
public:
    void Add(const QString &line) {
        FText += line;
        FText += QLatin1String("\r\n");
    }
    const QString &Text() const { return FText; }

private:
    QString FText;
};

void AddTab(TPageFragments &f, int n, const QString &label, const QString &body) {
    const QString num = QString::number(n);
    f.TabButtons += QLatin1String("<li class=\"fl font_blue\" id=\"btn") + num + QLatin1String("\">") +
                    HtmlEscape(label) + QLatin1String("</li>");
    f.TabBodies += body;
    f.TabScript +=
        QLatin1String("tab.addTab($('btn") + num + QLatin1String("'), $('body") + num + QLatin1String("'));");
}

void OpenBody(TBodyLines &lines, int n, bool visible, int contentHeight, QLatin1String moreStyle = {}) {
    lines.Add(QLatin1String("<div class=\"tab_div fl\" style=\"display: ") + QLatin1String(visible ? "block" : "none") +
              QLatin1String(";\" id=\"body") + QString::number(n) + QLatin1String("\">"));
    lines.Add(QLatin1String("  <div class=\"tab_content\" style=\"height:") + QString::number(contentHeight) +
              QLatin1String("px") + moreStyle + QLatin1String("\">"));
}

void CloseBody(TBodyLines &lines) {
    lines.Add(QStringLiteral("  </div>"));
    lines.Add(QStringLiteral("</div>"));
}

const QString kListOpen =
    QStringLiteral("    <ul class=\"tab_c_ul font14 font_black margintop10\" style=\"line-height: 25px;\">");
const QString kListClose = QStringLiteral("    </ul>");
const QString kClear = QStringLiteral("    <div class=\"clear\"></div>");

QString MeanLine(const QString &text) {
    return QLatin1String("      <span class=\"ec_mean\">&nbsp;") + HtmlEscape(text) + QLatin1String("</span>");
}

QString HeadLine(const QString &number, const QString &text) {
    return QLatin1String("      <span class=\"ec_mean\"><b><span class=\"show_num\">") + number +
           QLatin1String("</span>&nbsp;") + HtmlEscape(text) + QLatin1String("</b></span>");
}

// Line breaks to CR LF, without adding one at the end.
QString NormalizeBreaks(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            out += QLatin1String("\r\n");
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

// An answer with rich bodies (TDictInfo::Html, a user's dictionary) is shown
// as its author formatted it, in a frame of its own filling the tab (and
// scrolling inside):
// - its style sheets reach nothing of the page around it, nor the page's
//   styles it;
// - the frame is sandboxed without scripts, so nothing in it ever runs,
//   even what the dictionary library's sanitiser might have let through;
// - its policy loads files of the program's own scheme alone (the
//   dictionary's pictures, sounds, sheets and fonts), never the network;
// - its links lead nowhere by themselves: the browser turns a link to
//   another entry into a lookup and plays a sound (browser/DictResources.h).
// Meanings without a rich body are shown in it as lines of text.
bool HasRichBody(const TDictResult &entry) {
    for (const TDictInfo &item : entry.Items)
        if (!item.Html.isEmpty()) return true;
    return false;
}

QString RichFrameDocument(const TDictResult &entry) {
    QString doc = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src pellora-dict:; "
        "media-src pellora-dict:; style-src pellora-dict: 'unsafe-inline'; font-src pellora-dict:; "
        "base-uri 'none'; form-action 'none'\">"
        "<style>"
        "html{font-family:\"Noto Sans CJK SC\",\"Noto Sans SC\",\"Source Han Sans SC\",\"Microsoft YaHei\",sans-serif;"
        "font-size:14px;line-height:1.5;color:#222;overflow-wrap:anywhere}"
        "body{margin:0;padding:0 2px}"
        ".pellora-head{display:block;color:#999;font-weight:600;font-size:12px;margin-top:4px}"
        ".pellora-entry{margin-bottom:8px;padding-bottom:8px;border-bottom:1px dashed #dde9f2}"
        ".pellora-lines{white-space:pre-line}"
        "img{max-width:100%}"
        "</style></head><body>");
    // A lone article names its headword itself, and the word's row above the
    // frame names it too: a label would say it a third time.
    const bool labels = entry.Items.size() > 1 || (entry.Items.size() == 1 && entry.Items[0].Html.isEmpty());
    for (const TDictInfo &item : entry.Items) {
        doc += QLatin1String("<div class=\"pellora-entry\">");
        if (labels)
            doc += QLatin1String("<span class=\"pellora-head\">") + HtmlEscape(item.Cixing) + QLatin1String("</span>");
        if (!item.Html.isEmpty()) {
            doc += QLatin1String("<div class=\"pellora-article\">") + item.Html + QLatin1String("</div>");
        } else {
            doc += QLatin1String("<div class=\"pellora-lines\">");
            for (const QString &explain : item.Explain) doc += HtmlEscape(explain) + QLatin1String("<br>");
            doc += QLatin1String("</div>");
        }
        doc += QLatin1String("</div>");
    }
    return doc + QLatin1String("</body></html>");
}

QString RichFrameLine(const TDictResult &entry) {
    // One line: every line break of the document is written as a reference.
    QString doc = HtmlEscape(RichFrameDocument(entry));
    doc.replace(u'\r', QLatin1String("&#13;"));
    doc.replace(u'\n', QLatin1String("&#10;"));
    return QLatin1String("    <iframe class=\"rich_body\" sandbox=\"allow-same-origin\" referrerpolicy=\"no-referrer\" "
                         "style=\"display: block; flex: 1 1 auto; min-height: 0; width: 100%; border: 0;\" srcdoc=\"") +
           doc + QLatin1String("\"></iframe>");
}

}  // namespace

QString HtmlEscape(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString WaitingPageHtml(const QString &text) {
    return QLatin1String("<BR><h4>&nbsp;&nbsp;") + HtmlEscape(text) + QLatin1String("</h4>");
}

TPageFragments BuildNoResultFragments() {
    return {QStringLiteral("<li class=\"fl font_blue tab_current font_black\" id=\"btn0\">Sorry!</li>"),
            QStringLiteral("<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\"><div "
                           "class=\"tab_content\"><b class=\"wdEnenWord\">未找到相关翻译结果！</b></div></div>"),
            QStringLiteral("tab.addTab($('btn0'), $('body0'));")};
}

TPageFragments BuildTextFragments(const TtextInfoList &list, const QString &queryText, int contentHeight) {
    TPageFragments f;
    TBodyLines lines;
    OpenBody(lines, 0, true, contentHeight);
    for (const TtextTranslateInfo &entry : list) {
        lines.Add(kListOpen);
        lines.Add(HeadLine(QString(), entry.EngineName));
        lines.Add(MeanLine(entry.Text));
        lines.Add(kListClose);
        lines.Add(kClear);
    }
    CloseBody(lines);
    AddTab(f, 0, queryText, lines.Text());
    return f;
}

TPageFragments BuildDictFragments(const TDictInfoList &list, int contentHeight) {
    TPageFragments f;
    for (int n = 0; n < list.size(); ++n) {
        const TDictResult &entry = list[n];
        TBodyLines lines;
        if (HasRichBody(entry)) {
            // A column: what the window puts above the frame (the word's
            // row) takes its height, the frame the rest.
            OpenBody(lines, n, true, contentHeight, QLatin1String("; display: flex; flex-direction: column"));
            lines.Add(RichFrameLine(entry));
            CloseBody(lines);
            AddTab(f, n, entry.EngineName, lines.Text());
            continue;
        }
        OpenBody(lines, n, true, contentHeight);
        for (const TDictInfo &item : entry.Items) {
            lines.Add(QLatin1String("    <span class=\"font_999 fontb font12\">") + HtmlEscape(item.Cixing) +
                      QLatin1String("</span>"));
            lines.Add(kListOpen);
            for (const QString &explain : item.Explain) lines.Add(MeanLine(explain));
            lines.Add(kListClose);
            lines.Add(kClear);
        }
        CloseBody(lines);
        AddTab(f, n, entry.EngineName, lines.Text());
    }
    return f;
}

TPageFragments BuildNearestWordsFragments(const QString &queryText, const QStringList &words, int contentHeight) {
    TPageFragments f;
    const QString query = queryText.trimmed();
    const bool pattern = query.contains(u'*') || query.contains(u'?');
    TBodyLines lines;
    OpenBody(lines, 0, true, contentHeight);
    lines.Add(QLatin1String("    <span class=\"font_999 fontb font12\">") +
              HtmlEscape(pattern ? QStringLiteral("与“%1”匹配的词：").arg(query)
                                 : QStringLiteral("未找到“%1”，你是不是要找：").arg(query)) +
              QLatin1String("</span>"));
    lines.Add(kListOpen);
    for (const QString &word : words)
        lines.Add(QLatin1String("      <span class=\"ec_mean\">&nbsp;<a href=\"") + HtmlEscape(NearestWordLink(word)) +
                  QLatin1String("\">") + HtmlEscape(word) + QLatin1String("</a></span>"));
    lines.Add(kListClose);
    lines.Add(kClear);
    CloseBody(lines);
    AddTab(f, 0, pattern ? QStringLiteral("匹配的词") : QStringLiteral("你是不是要找"), lines.Text());
    return f;
}

TPageFragments BuildExamFragments(const TSentInfoList &list, int contentHeight) {
    TPageFragments f;
    for (int n = 0; n < list.size(); ++n) {
        const TSentenceResult &entry = list[n];
        TBodyLines lines;
        OpenBody(lines, n, false, contentHeight);
        int number = 0;
        for (const TSentenceInfo &sentence : entry.Items) {
            lines.Add(kListOpen);
            lines.Add(HeadLine(QString::number(++number) + u'.', sentence.Source));
            lines.Add(MeanLine(sentence.Target));
            lines.Add(kListClose);
            lines.Add(kClear);
        }
        CloseBody(lines);
        AddTab(f, n, entry.EngineName, lines.Text());
    }
    return f;
}

QString LinesText(const QString &text) {
    QString out = NormalizeBreaks(text);
    if (!out.isEmpty() && !out.endsWith(u'\n')) out += QLatin1String("\r\n");
    return out;
}

QString ComposePage(const QString &modelText, const QString &queryText, const TPageFragments &fragments) {
    // The page is a run of pieces; only pieces that come from the template are
    // searched for placeholders, so nothing an engine or the user wrote is
    // ever taken for one. Each placeholder fills its first occurrence, in the
    // fixed order below, as the template places them.
    struct TPiece {
        QString Text;
        bool FromTemplate;
    };
    QList<TPiece> pieces{{NormalizeBreaks(modelText), true}};
    const std::array<std::pair<QLatin1String, QString>, 4> fills{{
        {QLatin1String("$SOURCE$"), HtmlEscape(queryText)},
        {QLatin1String("$TABBUTTON$"), fragments.TabButtons},
        {QLatin1String("$TABBODY$"), fragments.TabBodies},
        {QLatin1String("$TABSCRIPT$"), fragments.TabScript},
    }};
    for (const auto &[placeholder, value] : fills) {
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].FromTemplate) continue;
            const qsizetype at = pieces[i].Text.indexOf(placeholder);
            if (at < 0) continue;
            const QString before = pieces[i].Text.left(at);
            const QString after = pieces[i].Text.mid(at + placeholder.size());
            pieces[i].Text = before;
            pieces.insert(i + 1, {NormalizeBreaks(value), false});
            pieces.insert(i + 2, {after, true});
            break;
        }
    }
    QString page;
    for (const TPiece &p : pieces) page += p.Text;
    return LinesText(page);
}
