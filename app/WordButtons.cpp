/*
 * Adds speaker and star buttons to answer pages and carries out their clicks. DictScript and
 * TextScript return JavaScript for a page and record in FPages which words it shows; the buttons
 * are links of the form pellora:action?key=value, and HandleLink sends a click to Star or
 * SpeakLink. Star looks its entry up in FPages by tab number, so the script must come from the
 * same call that recorded the words. Outcomes return to the page through the script's note and
 * starred functions. SetSelection supplies the text from which an example sentence is cut.
 */
#include "app/WordButtons.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include "app/Browser.h"
#include "settings/WordSettings.h"
#include "speech/Speech.h"
#include "wordbook/DictEntry.h"
#include "wordbook/module/WordbookLoader.h"

namespace wb = pellora::wordbook;

namespace {

// What every decorated page gets once: the looks of the buttons and the
// functions that make and update them. The icons are drawn here; nothing of
// a word ever goes into markup (it is set as text or as an attribute).
const char kPageKit[] = R"JS(
(function () {
  if (window.pelloraWords) return;
  var style = document.createElement('style');
  style.id = 'pelloraWordStyle';
  style.textContent =
    '.pelloraHead { display: flex; align-items: center; flex-wrap: wrap; gap: 2px 6px; margin: 4px 0 2px; }' +
    '.pelloraHead.pelloraInline { display: inline-flex; vertical-align: middle; margin: 0 0 0 6px; }' +
    '.pelloraWord { font-size: 16px; font-weight: 600; color: #1d5f8f; }' +
    '.pelloraReading { color: #888; font-size: 13px; }' +
    '.pelloraBtn { display: inline-flex; align-items: center; justify-content: center; width: 22px; height: 22px;' +
    '  border-radius: 4px; vertical-align: middle; text-decoration: none; cursor: pointer; flex: none; }' +
    '.pelloraBtn:hover { background: #e1eef8; }' +
    '.pelloraBtn svg { width: 16px; height: 16px; display: block; }' +
    '.pelloraSpeak svg * { fill: none; stroke: #2795cf; stroke-width: 1.8; stroke-linecap: round; stroke-linejoin: round; }' +
    '.pelloraSpeak svg .body { fill: #2795cf; }' +
    '.pelloraStar svg polygon { fill: none; stroke: #d4a017; stroke-width: 1.7; stroke-linejoin: round; }' +
    '.pelloraStar.on svg polygon { fill: #f5b301; stroke: #e0a000; }' +
    '.pelloraWhy { color: #c0392b; font-size: 12px; font-weight: normal; }' +
    '.pelloraHead .pelloraWhy { order: 10; flex-basis: 100%; }' +
    '#header .pelloraWhy { margin-left: 8px; min-width: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }' +
    '#header .pelloraBtn { margin-left: 6px; }' +
    '.ec_mean .pelloraBtn { width: 20px; height: 20px; margin-left: 4px; text-indent: 0; }';
  (document.head || document.documentElement).appendChild(style);
  var SPEAKER = '<svg viewBox="0 0 24 24"><path class="body" d="M3.5 9.5h3.5l5-4v13l-5-4H3.5z"/>' +
                '<path d="M15.5 9a4.2 4.2 0 0 1 0 6"/><path d="M18.3 6.4a8 8 0 0 1 0 11.2"/></svg>';
  var STAR = '<svg viewBox="0 0 24 24"><polygon points="12,2.8 14.8,8.7 21.2,9.4 16.4,13.8 17.7,20.2 12,17 ' +
             '6.3,20.2 7.6,13.8 2.8,9.4 9.2,8.7"/></svg>';
  var W = window.pelloraWords = {};
  W.count = 0;
  W.link = function (cls, href, title, icon) {
    var a = document.createElement('a');
    a.className = 'pelloraBtn ' + cls;
    a.id = 'pelloraBtn' + (W.count++);
    a.setAttribute('href', href + '&id=' + a.id);
    a.title = title;
    a.innerHTML = icon;
    return a;
  };
  W.speaker = function (href) { return W.link('pelloraSpeak', href, '朗读', SPEAKER); };
  W.star = function (href, key, on) {
    var a = W.link('pelloraStar', href, '', STAR);
    a.setAttribute('data-key', key);
    W.mark(a, on);
    return a;
  };
  W.mark = function (a, on) {
    a.classList.toggle('on', on);
    a.title = on ? '已在单词本中' : '加入单词本';
  };
  // A word kept: every star of it on the page fills.
  W.starred = function (key) {
    var stars = document.querySelectorAll('a.pelloraStar');
    for (var i = 0; i < stars.length; i++)
      if (stars[i].getAttribute('data-key') === key) W.mark(stars[i], true);
  };
  // What came of a click, said beside the button and in its tooltip.
  W.note = function (id, text) {
    var a = document.getElementById(id);
    if (!a) return;
    var why = a.nextSibling && a.nextSibling.className === 'pelloraWhy' ? a.nextSibling : null;
    if (!text) { if (why) why.remove(); return; }
    a.title = text;
    if (!why) {
      why = document.createElement('span');
      why.className = 'pelloraWhy';
      a.parentNode.insertBefore(why, a.nextSibling);
    }
    why.textContent = text;
  };
})();
)JS";

// A dictionary page: a headword row at the top of each answer's tab.
const char kDictPart[] = R"JS(
(function (words) {
  var W = window.pelloraWords;
  words.forEach(function (w) {
    var body = document.getElementById('body' + w.tab);
    if (!body) return;
    var area = body.querySelector('.tab_content') || body;
    if (area.querySelector('.pelloraHead')) return;
    // Where the answer's own first line already shows the word and its
    // reading, the buttons go at its end rather than on a line repeating it.
    var first = area.firstElementChild;
    var line = (w.word + (w.reading ? ' ' + w.reading : '')).toLowerCase();
    if (first && first.tagName === 'SPAN' && first.textContent.trim().toLowerCase() === line) {
      var end = document.createElement('span');
      end.className = 'pelloraHead pelloraInline';
      end.appendChild(W.speaker(w.speak));
      end.appendChild(W.star(w.star, w.key, w.kept));
      first.appendChild(end);
      return;
    }
    var row = document.createElement('div');
    row.className = 'pelloraHead';
    var word = document.createElement('span');
    word.className = 'pelloraWord';
    word.textContent = w.word;
    row.appendChild(word);
    if (w.reading) {
      var reading = document.createElement('span');
      reading.className = 'pelloraReading';
      reading.textContent = w.reading;
      row.appendChild(reading);
    }
    row.appendChild(W.speaker(w.speak));
    row.appendChild(W.star(w.star, w.key, w.kept));
    area.insertBefore(row, area.firstChild);
  });
})(%1);
)JS";

// A text translation page: a speaker beside the query in the header and
// beside each engine's name above its translation.
const char kTextPart[] = R"JS(
(function (source, translations) {
  var W = window.pelloraWords;
  var title = document.querySelector('#header h1');
  if (title && source && !document.querySelector('#header .pelloraSpeak'))
    title.parentNode.insertBefore(W.speaker(source), title.nextSibling);
  var blocks = document.querySelectorAll('#body0 ul.tab_c_ul');
  for (var i = 0; i < blocks.length && i < translations.length; i++) {
    var head = blocks[i].querySelector('.ec_mean b') || blocks[i].querySelector('.ec_mean');
    if (head && translations[i] && !head.querySelector('.pelloraSpeak')) head.appendChild(W.speaker(translations[i]));
  }
})(%1, %2);
)JS";

// Writes a value as a JavaScript literal. A JSON document needs an array or object at its root, so
// a string s is written as ["s"] and loses the two brackets; its quotes and escapes stay.
QString Json(const QJsonValue &v) {
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // A lone string: as the one element of an array, unwrapped.
    const QString s = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    return s.mid(1, s.size() - 2);
}

// Identifies a word on the page by spelling and both languages, with line breaks keeping the parts
// apart. DictScript puts it into each star's data-key and Star sends it to starred(), so both must
// build it here.
QString Key(const wb::Entry &e) { return e.Word + u'\n' + e.From + u'\n' + e.To; }

QString SpeakHref(const QString &lang, const QString &text) {
    return ProgramLink(QStringLiteral("speak"), {{QStringLiteral("lang"), lang}, {QStringLiteral("text"), text}});
}

}  // namespace

// Builds, for example, pellora:speak?lang=en&text=good%20day. Keys are written as they are and
// must need no encoding. The page script appends "&id=" to the result, so a link for a button
// needs at least one value.
QString ProgramLink(const QString &action, const QList<std::pair<QString, QString>> &values) {
    QString link = QStringLiteral("pellora:") + action + u'?';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i) link += u'&';
        // Encoding turns "R&D" into "R%26D", so the separators of the link stay unambiguous.
        link += values[i].first + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(values[i].second));
    }
    return link;
}

// Returns the decoded value of the first pair with this key. A missing key and an empty value both
// give an empty string.
QString ProgramLinkValue(const QUrl &url, const QString &key) {
    // Split by hand: every value was percent-encoded whole, so '&' and '='
    // inside one never split it.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq > 0 && pair.left(eq) == key) return QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1());
    }
    return {};
}

namespace {

// Tells whether the character at a valid index closes a sentence; a line break does too.
bool EndsSentence(const QString &text, qsizetype at) {
    const QChar c = text[at];
    if (QStringLiteral("!?;\n。！？；…").contains(c)) return true;
    // A full stop, not a decimal point or the dot inside an abbreviation.
    return c == u'.' && (at + 1 == text.size() || text[at + 1].isSpace() || text[at + 1] == u'"');
}

// Whether a word's edge and its neighbour in the text run together (both
// letters or digits of an alphabet written with spaces).
bool JoinsWord(QChar edge, QChar neighbour) {
    // Characters from 0x2E80 up, Chinese among them, never join, so a Chinese word is found inside
    // running text, while "cat" is not found in "category".
    const auto spaced = [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x2E80; };
    return spaced(edge) && spaced(neighbour);
}

}  // namespace

QString SentenceAround(const QString &text, const QString &word) {
    const QString w = word.trimmed();
    if (w.isEmpty() || text.trimmed().compare(w, Qt::CaseInsensitive) == 0) return {};
    qsizetype at = -1;
    // A match inside a longer word is passed over and the search goes on one character later, so
    // in "runner, run" the second "run" is the one found.
    for (qsizetype from = 0; (from = text.indexOf(w, from, Qt::CaseInsensitive)) >= 0; ++from) {
        const qsizetype end = from + w.size();
        if (from > 0 && JoinsWord(w.front(), text[from - 1])) continue;
        if (end < text.size() && JoinsWord(w.back(), text[end])) continue;
        at = from;
        break;
    }
    if (at < 0) return {};
    // Walks back until the character before start ends a sentence; the blank left in front is
    // trimmed below.
    qsizetype start = at;
    while (start > 0 && !EndsSentence(text, start - 1)) --start;
    qsizetype end = at + w.size();
    while (end < text.size() && !EndsSentence(text, end)) ++end;
    if (end < text.size() && text[end] != u'\n') ++end;  // its own full stop
    const QString sentence = text.mid(start, end - start).trimmed();
    // A line holding nothing but the word, such as a heading, is no example.
    return sentence.compare(w, Qt::CaseInsensitive) == 0 ? QString() : sentence;
}

// Stores the query with the text it was selected from. Call it before DictScript runs for that
// query, which uses the text only when the queries match.
void TWordButtons::SetSelection(TBrowser *browser, const QString &query, const QString &selected) {
    if (!FPages.contains(browser) && !FSelections.contains(browser)) Forget(browser);
    FSelections.insert(browser, {query, selected});
}

// Removes nothing now: it arranges for both records to go when the browser is destroyed. Callers
// use it only while the browser is in neither map, which keeps it to one connection per browser,
// so that test must come before their insert.
void TWordButtons::Forget(TBrowser *browser) {
    connect(browser, &QObject::destroyed, this, [this, browser] {
        FPages.remove(browser);
        FSelections.remove(browser);
    });
}

TWordButtons::TWordButtons(QString cfgFile, QString wordbookFile, QObject *parent)
    : QObject(parent), FCfgFile(std::move(cfgFile)), FWordbookFile(std::move(wordbookFile)) {}

// Replaces the words recorded for the browser's former page.
void TWordButtons::Remember(TBrowser *browser, QList<wb::Entry> words) {
    if (!FPages.contains(browser) && !FSelections.contains(browser)) Forget(browser);
    FPages.insert(browser, std::move(words));
}

// Gives a flag for each word telling whether the wordbook has it. Until a wordbook file exists
// none can be kept, so the module is not opened just to learn that. A failure to open counts as
// not kept and is not reported, as the page is only being drawn.
QList<bool> TWordButtons::Kept(const QList<wb::Entry> &words) {
    if (words.isEmpty() || (!wb::WordbookModuleOpened() && !QFileInfo::exists(FWordbookFile)))
        return QList<bool>(words.size(), false);
    QString why;
    wb::IWordbookModule *module = wb::OpenWordbookModule(FWordbookFile, FCfgFile, &why);
    if (!module) return QList<bool>(words.size(), false);
    return module->Kept(words, &why);
}

// Makes one entry per answer, in the order of the page's tabs, and the script that puts a headword
// row or inline buttons on each tab.
QString TWordButtons::DictScript(TBrowser *browser, const TDictInfoList &list, const QString &query,
                                 const TQueryDirection &direction) {
    QList<wb::Entry> words;
    const auto selection = FSelections.value(browser);
    // A selection stored for an earlier query does not match and gives no example.
    const QString sentence = selection.first == query ? SentenceAround(selection.second, query) : QString();
    for (const TDictResult &answer : list) {
        QList<wb::AnswerLine> lines;
        for (const TDictInfo &item : answer.Items) lines.append({item.Cixing, item.Explain});
        wb::Entry e = wb::EntryFromAnswer(query, lines);
        e.From = wb::LanguageCode(direction.Src);
        e.To = wb::LanguageCode(direction.Tar);
        e.Source = answer.EngineName;
        e.Example = sentence;
        words.append(e);
    }
    // Done before the early return, so that a page without answers also clears the words of the
    // page before it.
    Remember(browser, words);
    if (words.isEmpty()) return {};
    const QList<bool> kept = Kept(words);
    QJsonArray data;
    for (int i = 0; i < words.size(); ++i) {
        const wb::Entry &e = words[i];
        // Skipped here but still in words, so the index stays the tab number: with no word in the
        // second of three answers, data holds tabs 0 and 2, and the star of tab 2 still finds
        // words[2].
        if (e.Word.isEmpty()) continue;
        data.append(QJsonObject{
            {"tab", i},
            {"word", e.Word},
            // A phonetic spelling between slashes, as dictionaries print it.
            {"reading", e.From == QLatin1String("en") && !e.Reading.isEmpty() ? u'/' + e.Reading + u'/' : e.Reading},
            {"speak", SpeakHref(e.From, e.Word)},
            {"star", ProgramLink(QStringLiteral("star"), {{QStringLiteral("tab"), QString::number(i)},
                                                          {QStringLiteral("w"), e.Word}})},
            {"key", Key(e)},
            {"kept", kept.value(i)},
        });
    }
    // The page kit comes first because the second part calls its functions; on a page that already
    // has the kit it returns at once.
    return QString::fromUtf8(kPageKit) + QString::fromUtf8(kDictPart).arg(Json(data));
}

QString TWordButtons::TextScript(TBrowser *browser, const TtextInfoList &list, const QString &query,
                                 const TQueryDirection &direction) {
    // A text page has no stars; the empty list makes a star link left from the former page find
    // nothing.
    Remember(browser, {});
    if (list.isEmpty()) return {};
    QJsonArray translations;
    // A blank translation still adds an empty string, so that entry i belongs to the i-th block on
    // the page; the script puts no speaker there.
    for (const TtextTranslateInfo &t : list)
        translations.append(t.Text.trimmed().isEmpty() ? QString() : SpeakHref(wb::LanguageCode(direction.Tar), t.Text));
    const QString source = query.trimmed().isEmpty() ? QString() : SpeakHref(wb::LanguageCode(direction.Src), query);
    // Both values go into one arg() call. The links contain sequences such as %20, which a second,
    // chained arg() would take for place markers.
    return QString::fromUtf8(kPageKit) + QString::fromUtf8(kTextPart).arg(Json(source), Json(translations));
}

// True means the link was one of ours, even if the click then changed nothing; false leaves any
// other address to the caller.
bool TWordButtons::HandleLink(TBrowser *browser, const QUrl &url) {
    if (url.scheme() != QLatin1String("pellora")) return false;
    if (url.path() == QLatin1String("star")) {
        Star(browser, url);
        return true;
    }
    if (url.path() == QLatin1String("speak")) {
        SpeakLink(browser, url);
        return true;
    }
    return false;
}

// Keeps the word of a clicked star in the wordbook and shows the outcome on the page.
void TWordButtons::Star(TBrowser *browser, const QUrl &url) {
    const QString id = ProgramLinkValue(url, QStringLiteral("id"));
    const auto note = [browser, id](const QString &text) {
        browser->RunScript(QStringLiteral("window.pelloraWords && window.pelloraWords.note(%1, %2);")
                               .arg(TBrowser::JsString(id), TBrowser::JsString(text)));
    };
    bool ok = false;
    // The link carries only tab and word; the full entry comes from FPages. If a star made for
    // "run" in tab 0 arrives when tab 0 holds "walk", the words differ and the click is dropped.
    const int tab = ProgramLinkValue(url, QStringLiteral("tab")).toInt(&ok);
    const QList<wb::Entry> words = FPages.value(browser);
    // Only the word of the page the link is on: a page replaced meanwhile
    // keeps nothing.
    if (!ok || tab < 0 || tab >= words.size() || words[tab].Word != ProgramLinkValue(url, QStringLiteral("w"))) return;
    wb::Entry e = words[tab];
    QString why;
    wb::IWordbookModule *module = wb::OpenWordbookModule(FWordbookFile, FCfgFile, &why);
    // Keep returns a reason for failure at once, and the callback passes a later outcome on
    // through Said. Reasons from opening and from keeping share why, and an empty one is taken as
    // success.
    if (module) why = module->Keep(e, [this](const QString &outcome) { emit Said(outcome); });
    if (!why.isEmpty()) {
        note(QStringLiteral("未能加入单词本：") + why);
        return;
    }
    // Removes the message an earlier failed click may have left beside the star.
    note({});
    // Fills every star with the same key, since several tabs can offer the same word.
    browser->RunScript(QStringLiteral("window.pelloraWords && window.pelloraWords.starred(%1);")
                           .arg(TBrowser::JsString(Key(e))));
    emit Said(QStringLiteral("已加入单词本：") + e.Word);
}

void TWordButtons::SpeakLink(TBrowser *browser, const QUrl &url) {
    const QString id = ProgramLinkValue(url, QStringLiteral("id"));
    // Speech can end after the page's browser is gone, so the callback holds a guarded pointer and
    // does nothing then.
    QPointer<TBrowser> where(browser);
    const auto note = [where, id](const QString &why) {
        if (!where) return;
        where->RunScript(QStringLiteral("window.pelloraWords && window.pelloraWords.note(%1, %2);")
                             .arg(TBrowser::JsString(id), TBrowser::JsString(why.isEmpty() ? why : QStringLiteral("无法朗读：") + why)));
    };
    // The note is used twice: now with the reason Speak returns, where an empty one clears the old
    // message, and later as the callback with what came of the speech.
    note(Speak(ProgramLinkValue(url, QStringLiteral("lang")), ProgramLinkValue(url, QStringLiteral("text")), note));
}

// Returns why nothing can be spoken, in which case finished is not called, or an empty string once
// the text has been handed to the speech engine.
QString TWordButtons::Speak(const QString &lang, const QString &text, std::function<void(const QString &)> finished) {
    if (text.trimmed().isEmpty()) return QStringLiteral("没有可朗读的文字");
    if (lang.isEmpty()) return QStringLiteral("不知道这段文字的语言");
    // Read at every use: the settings dialog may have changed them.
    const TSpeechSettings settings = ReadSpeechSettings(FCfgFile);
    // The rate is stored in tenths: a setting of 5 becomes 0.5. Dividing by 10.0 keeps the
    // fraction.
    pellora::speech::TSpeech::Instance().Speak(lang, text, settings.Voice, settings.Rate / 10.0,
                                               [finished = std::move(finished)](const QString &why) {
                                                   if (finished) finished(why);
                                               });
    return {};
}

// Opens the wordbook's window, or brings it forward if it is already open, and returns the reason
// when there is none. A module that cannot be opened and one that gives no window end in the same
// return.
QString TWordButtons::ShowWordbook(
    std::function<void(const QString &, const QString &, const QString &)> lookUp) {
    QString why;
    wb::IWordbookModule *module = wb::OpenWordbookModule(FWordbookFile, FCfgFile, &why);
    QWidget *window = module ? module->Window(std::move(lookUp), &why) : nullptr;
    if (!window) return why;
    window->show();
    window->raise();
    window->activateWindow();
    return {};
}
