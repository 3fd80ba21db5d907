// pellora-lookup: one query from the terminal, through the program's own
// engine loader and dispatcher, for machines without a display.
//
//   pellora-lookup [--html] [--timeout <seconds>] <dict|exam|text> <from>-<to> <text...>
//   pellora-lookup wordbook add|list|export|sync ...
//   pellora-lookup speak <en|zh|ja|ko> <text...>
//   pellora-lookup suggest <from>-<to> <text...>
//   pellora-lookup ocr <languages> <picture>
//   pellora-lookup --dicts
//
// Prints each engine's answer as text, or the composed result page with
// --html. A dictionary query that finds nothing prints the words the user
// probably meant. `suggest` prints candidates for a word being typed, one a
// line, best first: the headwords a pattern with * and ? matches, the
// corrections of a word nobody means, the completions of a prefix, from our
// indexes and from the user's dictionaries whose index is built. An engine that failed with a reason ("Error" in its document:
// a missing key, a refused key, a time-out) is listed with that reason.
// `ocr` prints the text read from a picture file (languages: en, zh, ja, ko,
// zh-hant, ja-vert, or several joined by '+').
// `--dicts` lists the user's dictionaries found (one a line: name, format,
// headwords, file; tab-separated), indexing any whose index is not yet
// built, and each file refused with the reason; the dictionaries answer
// `dict` queries as engines of their own, after the built-in ones.
// Exit 0 also when nothing was found ("no result"); 2 for bad
// arguments; 1 when the libraries cannot be loaded or the query does not end
// within the time-out (90 seconds unless --timeout says otherwise). After a
// time-out the program ends at once: an engine thread that is stuck (on a
// stalled network mount, say) cannot be waited for.
//
// Printed to a terminal, control characters in the query or in an answer
// are shown as visible stand-ins (TerminalText.h); into a pipe or a file
// the text goes as it is.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "enginelibs/data/Suggest.h"
#include "enginelibs/userdict/Catalog.h"
#include "enginelibs/userdict/UserDictSuggest.h"
#include "engines/DoTranslate.h"
#include "engines/EngineFailure.h"
#include "engines/EngineLibrary.h"
#include "present/NearestWords.h"
#include "ocr/OcrEngine.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "platform/core/Locations.h"
#include "settings/IniFile.h"
#include "settings/WordSettings.h"
#include "speech/Speech.h"
#include "tools/lookup/TerminalText.h"
#include "wordbook/AnkiConnect.h"
#include "wordbook/DictEntry.h"
#include "wordbook/Export.h"

namespace {

using pellora::LocateFiles;
using pellora::Locations;
namespace wordbook = pellora::wordbook;

constexpr int kDefaultTimeoutSeconds = 90;
constexpr std::size_t kSuggestions = 10;

// Writes text as UTF-8; to a terminal with its control characters replaced.
void Write(std::ostream &out, int fd, const QString &text) {
    out << (isatty(fd) ? TerminalSafe(text) : text).toUtf8().constData();
}
void Print(const QString &text) { Write(std::cout, STDOUT_FILENO, text); }
void Complain(const QString &text) { Write(std::cerr, STDERR_FILENO, "pellora-lookup: " + text + "\n"); }

int Usage(const QString &why) {
    if (!why.isEmpty()) Complain(why);
    std::cerr << "usage: pellora-lookup [--html] [--timeout <seconds>] <dict|exam|text> <from>-<to> <text...>\n"
                 "       pellora-lookup ocr <en|zh|ja|ko|zh-hant|ja-vert[+...]> <picture>\n"
                 "       pellora-lookup suggest <from>-<to> <text...>\n"
                 "       pellora-lookup --dicts   list the user's dictionaries (indexing them) and refused files\n"
                 "  modes:      dict (词典), exam (句库, example sentences), text (翻译),\n"
                 "              suggest (completions, corrections and wildcard matches of a word)\n"
                 "  languages:  zh, en, ja, ko (or 2052, 1033, 1041, 1042), e.g. en-zh\n"
                 "  --html      print the composed result page instead of plain text\n"
                 "  --timeout   seconds to wait for the engines (default 90)\n"
                 "       pellora-lookup wordbook add|list|export|sync ...  (see pellora-lookup wordbook)\n"
                 "       pellora-lookup speak <en|zh|ja|ko> <text...>     say it through the speech service\n";
    return 2;
}

std::optional<std::int32_t> Lcid(const QString &s) {
    const QString l = s.trimmed().toLower();
    if (l == "zh" || l == "2052") return 2052;
    if (l == "en" || l == "1033") return 1033;
    if (l == "ja" || l == "1041") return 1041;
    if (l == "ko" || l == "1042") return 1042;
    return std::nullopt;
}

// "vt.", "n.", "[计]", "释义": a dictionary's label of one translation line.
bool IsPartOfSpeech(const QString &label) {
    if (label == QStringLiteral("释义")) return true;
    if (label.startsWith('[') && label.endsWith(']') && label.size() <= 8) return true;
    if (!label.endsWith('.') || label.size() > 8) return false;
    for (QChar c : label)
        if (!(c.isLower() && c.unicode() < 128) && c != '.' && c != '&' && c != '/') return false;
    return true;
}

void PrintList(const TtextInfoList &list) {
    for (const auto &r : list) Print("[" + r.EngineName + "]\n" + r.Text + "\n\n");
}

void PrintList(const TDictInfoList &list) {
    for (const auto &r : list) {
        Print("[" + r.EngineName + "]\n");
        // An item without meanings heads an entry ("like /laik/"); the
        // part-of-speech lines under it read as one indented line each.
        bool inEntry = false;
        for (const auto &item : r.Items) {
            if (item.Explain.isEmpty()) {
                Print("  " + item.Cixing + "\n");
                inEntry = true;
            } else if (inEntry && IsPartOfSpeech(item.Cixing)) {
                Print("      " + item.Cixing + " " + item.Explain.join(QStringLiteral("；")) + "\n");
            } else {
                inEntry = false;
                Print("  " + item.Cixing + "\n");
                for (const auto &m : item.Explain) Print("      " + m + "\n");
            }
        }
        Print("\n");
    }
}

void PrintList(const TSentInfoList &list) {
    for (const auto &r : list) {
        Print("[" + r.EngineName + "]\n");
        int n = 0;
        for (const auto &s : r.Items) Print(QString("  %1. ").arg(++n) + s.Source + "\n     " + s.Target + "\n");
        Print("\n");
    }
}

struct TRequest {
    bool Html = false;
    int TimeoutSeconds = kDefaultTimeoutSeconds;
    TTranslateKind Kind = tkText;
    std::int32_t From = 0;
    std::int32_t To = 0;
    QString Text;
};

// Runs the query; its answers and the failures reported on the way
// ([engine, reason], in the order the documents came).
template <TTranslateKind K>
TResultsOf<K> Query(const TRequest &req, QList<QPair<QString, QString>> *failures = nullptr,
                    TNearestWordsBox *nearest = nullptr) {
    TDoTranslate engines;
    QMutex failuresLock;
    engines.SetOnDocument([&](const QString &json) {
        if (nearest) nearest->Take(json);
        if (!failures) return;
        const auto failure = EngineFailureOf(json);
        if (!failure) return;
        QMutexLocker lock(&failuresLock);
        failures->append({failure->EngineName, failure->Reason});
    });
    engines.SetLangSrc(req.From);
    engines.SetLangTar(req.To);
    engines.Translate(K, req.Text);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(req.TimeoutSeconds);
    while (!engines.Completed(K)) {
        if (std::chrono::steady_clock::now() > deadline) {
            Complain(QStringLiteral("the engines did not finish in time"));
            // An engine thread that never returns would hold up an ordinary
            // exit for ever (the libraries wait for their threads when they
            // are unloaded): end here, without running any destructor.
            std::fflush(nullptr);
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A finished library may still be inside its last callback; after Cancel
    // returns none can follow, so the lists are complete.
    const TEngineLibrary &lib = K == tkText ? TextLibrary() : K == tkDict ? DictLibrary() : ExamLibrary();
    lib.Cancel();
    return engines.template Results<K>();
}

// Runs the query and prints its answer; the exit code.
template <TTranslateKind K>
int Run(const TRequest &req, const QString &folder) {
    QList<QPair<QString, QString>> failures;
    TNearestWordsBox nearestBox;
    const TResultsOf<K> list = Query<K>(req, &failures, &nearestBox);

    if (req.Html) {
        QString model;
        try {
            model = ReadTemplate(QDir(folder).filePath("files/model.html"));
        } catch (const std::exception &e) {
            Complain(QString::fromUtf8(e.what()));
            return 1;
        }
        const int height = ContentHeight(ResultBrowserDesignHeight);
        const QStringList nearest = K == tkDict ? nearestBox.For(req.Text) : QStringList();
        const TPageFragments f = !list.isEmpty()     ? BuildFragments(list, req.Text, height)
                                 : nearest.isEmpty() ? BuildNoResultFragments()
                                                     : BuildNearestWordsFragments(req.Text, nearest, height);
        Print(ComposePage(model, req.Text, f));
        return 0;
    }
    if (list.isEmpty()) {
        Print("no result for \"" + req.Text + "\"\n");
        const QStringList nearest = K == tkDict ? nearestBox.For(req.Text) : QStringList();
        if (!nearest.isEmpty()) {
            const bool pattern = req.Text.contains(u'*') || req.Text.contains(u'?');
            Print(pattern ? QStringLiteral("matching words:\n") : QStringLiteral("did you mean:\n"));
            for (const QString &w : nearest) Print("  " + w + "\n");
        }
        if (!failures.isEmpty()) Print("\n");
    } else {
        PrintList(list);
    }
    for (const auto &[engine, reason] : failures) Print("[" + engine + "]\n失败：" + reason + "\n\n");
    return 0;
}

// Loads the engine libraries of the program folder; false (said) when they
// cannot be loaded.
bool LoadEngines(const QString &folder) {
    try {
        LoadEngineLibraries(folder);
        return true;
    } catch (const EngineLoadError &e) {
        Complain(QString::fromUtf8(e.what()));
        return false;
    }
}

int WordbookUsage(const QString &why) {
    if (!why.isEmpty()) Complain(why);
    std::cerr << "usage: pellora-lookup wordbook add <from>-<to> <word...>   keep a word (its dictionary form)\n"
                 "       pellora-lookup wordbook list [--by-word] [text]      the kept words, newest first\n"
                 "       pellora-lookup wordbook export <file.apkg|file.csv>  an Anki deck file or CSV\n"
                 "       pellora-lookup wordbook sync                         send waiting words to Anki\n";
    return 2;
}

void PrintEntry(const wordbook::Entry &e) {
    Print(e.Word + (e.Reading.isEmpty() ? QString() : "  [" + e.Reading + "]") + "  " + e.From + "-" + e.To + "  " +
          QDateTime::fromMSecsSinceEpoch(e.Added).toString(QStringLiteral("yyyy-MM-dd")) + "\n");
    for (const QString &s : e.Senses) Print("    " + s + "\n");
    if (!e.Example.isEmpty()) Print("    例：" + e.Example + "\n");
    if (!e.Note.isEmpty()) Print("    注：" + e.Note + "\n");
}

// pellora-lookup wordbook ...: the exit code.
int RunWordbook(QStringList args, const QString &folder) {
    if (args.isEmpty()) return WordbookUsage(QStringLiteral("what to do with the wordbook?"));
    const QString what = args.takeFirst();
    const Locations loc = LocateFiles(folder.toStdString());
    try {
        wordbook::Wordbook book(QString::fromStdString(loc.WordbookFile));
        if (what == "add") {
            if (args.size() < 2) return WordbookUsage(QStringLiteral("direction and word are needed"));
            TRequest req;
            const QStringList dir = args.takeFirst().split('-');
            const std::optional<std::int32_t> from = dir.size() == 2 ? Lcid(dir[0]) : std::nullopt;
            const std::optional<std::int32_t> to = dir.size() == 2 ? Lcid(dir[1]) : std::nullopt;
            if (!from || !to) return WordbookUsage(QStringLiteral("direction must read like en-zh"));
            req.From = *from;
            req.To = *to;
            req.Text = args.join(' ').trimmed();
            if (req.Text.isEmpty()) return WordbookUsage(QStringLiteral("the word is empty"));
            if (!LoadEngines(folder)) return 1;
            for (const TDictResult &answer : Query<tkDict>(req)) {
                QList<wordbook::AnswerLine> lines;
                for (const TDictInfo &item : answer.Items) lines.append({item.Cixing, item.Explain});
                wordbook::Entry e = wordbook::EntryFromAnswer(req.Text, lines);
                if (e.Senses.isEmpty()) continue;
                e.From = wordbook::LanguageCode(req.From);
                e.To = wordbook::LanguageCode(req.To);
                e.Source = answer.EngineName;
                const std::int64_t id = book.Add(e);
                Print(QStringLiteral("kept:\n"));
                PrintEntry(*book.Get(id));
                return 0;
            }
            Complain("no dictionary answer for \"" + req.Text + "\"; nothing kept");
            return 1;
        }
        if (what == "list") {
            wordbook::Order order = wordbook::Order::NewestFirst;
            if (!args.isEmpty() && args.first() == "--by-word") {
                order = wordbook::Order::Word;
                args.removeFirst();
            }
            for (const auto &e : book.List(args.join(' ').trimmed(), order)) PrintEntry(e);
            return 0;
        }
        if (what == "export") {
            if (args.size() != 1) return WordbookUsage(QStringLiteral("export needs one file name"));
            const auto entries = book.List({}, wordbook::Order::Word);
            wordbook::ExportFile(entries, args.first());
            Print(QStringLiteral("%1 words written to ").arg(entries.size()) + args.first() + "\n");
            return 0;
        }
        if (what == "sync") {
            const wordbook::SyncResult r =
                wordbook::SendPendingToAnki(book, wordbook::AnkiSettingsFrom(QString::fromStdString(loc.CfgFile)));
            Print(QStringLiteral("sent to Anki: %1 new, %2 updated; %3 waiting\n").arg(r.Added).arg(r.Updated).arg(r.Left));
            if (r.Error.isEmpty()) return 0;
            Complain(r.Error);
            return 1;
        }
        return WordbookUsage("unknown wordbook command \"" + what + "\"");
    } catch (const wordbook::WordbookError &e) {
        Complain(QString::fromUtf8(e.what()));
        return 1;
    }
}

// pellora-lookup speak <lang> <text...>: speaks and returns when done; the
// exit code.
int RunSpeak(QStringList args) {
    if (args.size() < 2 || !Lcid(args.first())) {
        Complain(QStringLiteral("usage: pellora-lookup speak <en|zh|ja|ko> <text...>"));
        return 2;
    }
    const QString lang = wordbook::LanguageCode(*Lcid(args.takeFirst()));
    const QString text = args.join(' ').trimmed();
    const TSpeechSettings settings = ReadSpeechSettings(
        QString::fromStdString(LocateFiles(QCoreApplication::applicationDirPath().toStdString()).CfgFile));
    namespace sp = pellora::speech;
    QString why;
    QEventLoop loop;
    // The speech thread gives up on a service that does not answer within
    // TSpeech::AnswerMs; once speaking, a long text may take its time.
    QTimer::singleShot(std::chrono::minutes(5), &loop, [&] {
        why = QStringLiteral("speaking did not end within five minutes");
        loop.quit();
    });
    sp::TSpeech::Instance().Speak(lang, text, settings.Voice, settings.Rate / 10.0, [&](const QString &failed) {
        why = failed == sp::TSpeech::NoAnswer()
                  ? QStringLiteral("the speech service did not answer within %1 s").arg(sp::TSpeech::AnswerMs / 1000)
                  : failed;
        loop.quit();
    });
    loop.exec();
    sp::TSpeech::Shutdown();
    if (why.isEmpty()) return 0;
    Complain("cannot speak: " + why);
    return 1;
}

// The user's dictionaries as the dictionary library finds them.
std::unique_ptr<pellora::userdict::Catalog> UserDictionaries(const QString &folder) {
    namespace ud = pellora::userdict;
    const Locations loc = LocateFiles(folder.toStdString());
    const IniFile ini(QString::fromStdString(::access(loc.CfgFile.c_str(), F_OK) == 0 ? loc.CfgFile : loc.ShippedCfg));
    const std::string paths = ini.ReadString("dicts", "Paths", {}).toStdString();
    const bool system = ini.ReadString("dicts", "SystemFolders", "1") != "0";
    return std::make_unique<ud::Catalog>(ud::DictFolders(folder.toStdString(), paths, system),
                                         ud::IndexFolder(folder.toStdString()));
}

// A dictionary query answers from every user dictionary: the program builds
// their indexes in the background, a single lookup builds any missing one
// before it asks (once; later lookups find it in the cache).
void IndexUserDictionaries(const QString &folder) {
    const auto catalog = UserDictionaries(folder);
    for (const auto &d : catalog->Dictionaries()) {
        if (d->ReadyIndex()) continue;
        Complain("indexing " + QString::fromStdString(d->Info().Name) + " (once)");
        d->BuildIndex(nullptr);
    }
}

// The user's dictionaries; each index not yet built is built now, so that
// queries answer at once afterwards.
int RunDicts(const QString &folder) {
    namespace ud = pellora::userdict;
    const auto found = UserDictionaries(folder);
    const ud::Catalog &catalog = *found;
    for (const auto &d : catalog.Dictionaries()) {
        d->BuildIndex(nullptr);
        const auto &info = d->Info();
        const std::size_t headwords = d->IndexedHeadwords();
        QString line = QString::fromStdString(info.Name) + '\t' + QString::fromStdString(info.Format) + '\t' +
                       QString::number(headwords ? headwords : info.Entries) + " headwords\t" +
                       QString::fromStdString(info.Path) + '\n';
        if (d->GetState() == ud::Dictionary::State::Failed)
            line += "  not indexed: " + QString::fromStdString(d->Problem()) + '\n';
        else if (!d->Problem().empty())
            line += "  read in part: " + QString::fromStdString(d->Problem()) + '\n';
        Print(line);
    }
    for (const auto &r : catalog.Refused())
        Print("refused\t" + QString::fromStdString(r.Path) + ": " + QString::fromStdString(r.Reason) + '\n');
    if (catalog.Dictionaries().empty() && catalog.Refused().empty()) Print("no dictionary found\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    TOcrEngine::LimitThreads();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    TRequest req;
    if (!args.isEmpty() && (args.first() == "--help" || args.first() == "-h")) {
        Usage(QString());
        return 0;
    }
    const QString folder = QCoreApplication::applicationDirPath();
    if (!args.isEmpty() && args.first() == "--dicts") return RunDicts(folder);
    if (!args.isEmpty() && args.first() == "wordbook") return RunWordbook(args.mid(1), folder);
    if (!args.isEmpty() && args.first() == "speak") return RunSpeak(args.mid(1));
    if (!args.isEmpty() && args.first() == "ocr") {
        if (args.size() != 3) return Usage("ocr needs languages and one picture file");
        TOcrEngine engine(QCoreApplication::applicationDirPath());
        const TOcrResult r = engine.ReadFile(args[2], args[1]);
        if (!r.Error.isEmpty()) {
            Complain(r.Error);
            return r.Error.startsWith("unknown OCR language") ? 2 : 1;
        }
        Print(r.Text.isEmpty() ? QString() : r.Text + "\n");
        return 0;
    }
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (option == "--html") {
            req.Html = true;
        } else if (option == "--timeout") {
            bool ok = false;
            req.TimeoutSeconds = args.isEmpty() ? 0 : args.takeFirst().toInt(&ok);
            if (!ok || req.TimeoutSeconds <= 0) return Usage("--timeout needs a number of seconds");
        } else {
            return Usage("unknown option \"" + option + "\"");
        }
    }
    if (args.size() < 3) return Usage("mode, direction and text are needed");
    const QString mode = args.takeFirst().toLower();
    bool suggest = false;
    if (mode == "suggest")
        suggest = true;
    else if (mode == "dict")
        req.Kind = tkDict;
    else if (mode == "exam")
        req.Kind = tkExam;
    else if (mode == "text")
        req.Kind = tkText;
    else
        return Usage("unknown mode \"" + mode + "\"");
    const QStringList dir = args.takeFirst().split('-');
    const std::optional<std::int32_t> from = dir.size() == 2 ? Lcid(dir[0]) : std::nullopt;
    const std::optional<std::int32_t> to = dir.size() == 2 ? Lcid(dir[1]) : std::nullopt;
    if (!from || !to) return Usage("direction must read like en-zh");
    req.From = *from;
    req.To = *to;
    req.Text = args.join(' ').trimmed();
    if (req.Text.isEmpty()) return Usage("the text is empty");

    if (suggest) {
        // Straight from the indexes, ours and those of the user's dictionaries
        // built already: no engine library is needed.
        const auto suggester = pellora::userdict::SuggesterWithUserDicts(folder.toStdString());
        for (const std::string &w : suggester->Suggest(req.From, req.Text.toStdString(), kSuggestions))
            Print(QString::fromStdString(w) + "\n");
        return 0;
    }
    if (req.Kind == tkDict) IndexUserDictionaries(folder);
    if (!LoadEngines(folder)) return 1;
    return WithKind(req.Kind, [&](auto kind) { return Run<kind.value>(req, folder); });
}
