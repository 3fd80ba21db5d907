// pellora-lookup: one query from the terminal, through the program's own
// engine loader and dispatcher, for machines without a display.
//
//   pellora-lookup [--html] [--timeout <seconds>] <dict|exam|text> <from>-<to> <text...>
//   pellora-lookup ocr <languages> <picture>
//
// Prints each engine's answer as text, or the composed result page with
// --html. An engine that failed with a reason ("Error" in its document:
// a missing key, a refused key, a time-out) is listed with that reason.
// `ocr` prints the text read from a picture file (languages: en, zh, ja, ko,
// zh-hant, ja-vert, or several joined by '+').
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
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "engines/DoTranslate.h"
#include "engines/EngineLibrary.h"
#include "ocr/OcrEngine.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "tools/lookup/TerminalText.h"

namespace {

constexpr int kDefaultTimeoutSeconds = 90;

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
                 "  modes:      dict (词典), exam (句库, example sentences), text (翻译)\n"
                 "  languages:  zh, en, ja, ko (or 2052, 1033, 1041, 1042), e.g. en-zh\n"
                 "  --html      print the composed result page instead of plain text\n"
                 "  --timeout   seconds to wait for the engines (default 90)\n";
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

// Runs the query and prints its answer; the exit code.
template <TTranslateKind K>
int Run(const TRequest &req, const QString &folder) {
    TDoTranslate engines;
    // Failure reasons, in the order the documents came: [engine, reason].
    QMutex failuresLock;
    QList<QPair<QString, QString>> failures;
    engines.SetOnDocument([&](const QString &json) {
        const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
        const QString reason = doc.value("Error").toString();
        if (doc.value("Successed").toBool() || reason.isEmpty()) return;
        QMutexLocker lock(&failuresLock);
        failures.append({doc.value("EngineName").toString(), reason});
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
    // returns none can follow, so the list below is complete.
    const TEngineLibrary &lib = K == tkText ? TextLibrary() : K == tkDict ? DictLibrary() : ExamLibrary();
    lib.Cancel();
    const TResultsOf<K> list = engines.template Results<K>();

    if (req.Html) {
        QString model;
        try {
            model = ReadTemplate(QDir(folder).filePath("files/model.html"));
        } catch (const std::exception &e) {
            Complain(QString::fromUtf8(e.what()));
            return 1;
        }
        const int height = ContentHeight(ResultBrowserDesignHeight);
        const TPageFragments f = list.isEmpty() ? BuildNoResultFragments() : BuildFragments(list, req.Text, height);
        Print(ComposePage(model, req.Text, f));
        return 0;
    }
    // Cancel above ended the callbacks: the list of failures is complete.
    if (list.isEmpty()) {
        Print("no result for \"" + req.Text + "\"\n");
        if (!failures.isEmpty()) Print("\n");
    } else {
        PrintList(list);
    }
    for (const auto &[engine, reason] : failures) Print("[" + engine + "]\n失败：" + reason + "\n\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    TRequest req;
    if (!args.isEmpty() && (args.first() == "--help" || args.first() == "-h")) {
        Usage(QString());
        return 0;
    }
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
    if (mode == "dict")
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

    const QString folder = QCoreApplication::applicationDirPath();
    try {
        LoadEngineLibraries(folder);
    } catch (const EngineLoadError &e) {
        Complain(QString::fromUtf8(e.what()));
        return 1;
    }
    return WithKind(req.Kind, [&](auto kind) { return Run<kind.value>(req, folder); });
}
