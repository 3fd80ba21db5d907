// pellora-lookup: one query from the terminal, through the program's own
// engine loader and dispatcher, for machines without a display.
//
//   pellora-lookup [--html] <dict|exam|text> <from>-<to> <text...>
//
// Prints each engine's answer as text, or the composed result page with
// --html. Exit 0 also when nothing was found ("no result"); 2 for bad
// arguments; 1 when the libraries cannot be loaded or the query never ends.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "engines/EngineLibrary.h"
#include "platform/core/FileError.h"
#include "present/PageComposer.h"
#include "present/ResultPage.h"
#include "engines/DoTranslate.h"

namespace {

// The design height of the result browser, for the page's scrolling area.
constexpr int kBrowserHeight = 490;
constexpr auto kQueryTimeout = std::chrono::seconds(90);

int Usage(const char *why) {
    if (why && *why) std::cerr << "pellora-lookup: " << why << "\n";
    std::cerr << "usage: pellora-lookup [--html] <dict|exam|text> <from>-<to> <text...>\n"
                 "  modes:      dict (词典), exam (句库, example sentences), text (翻译)\n"
                 "  languages:  zh, en, ja, ko (or 2052, 1033, 1041, 1042), e.g. en-zh\n"
                 "  --html      print the composed result page instead of plain text\n";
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

void Print(const QString &s) { std::cout << s.toUtf8().constData(); }

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool html = false;
    if (!args.isEmpty() && (args.first() == "--help" || args.first() == "-h")) {
        Usage(nullptr);
        return 0;
    }
    if (!args.isEmpty() && args.first() == "--html") {
        html = true;
        args.removeFirst();
    }
    if (args.size() < 3) return Usage("mode, direction and text are needed");
    const QString mode = args.takeFirst().toLower();
    TTranslateKind kind;
    if (mode == "dict") kind = tkDict;
    else if (mode == "exam") kind = tkExam;
    else if (mode == "text") kind = tkText;
    else return Usage(("unknown mode \"" + mode.toStdString() + "\"").c_str());
    const QStringList dir = args.takeFirst().split('-');
    std::optional<std::int32_t> from = dir.size() == 2 ? Lcid(dir[0]) : std::nullopt;
    std::optional<std::int32_t> to = dir.size() == 2 ? Lcid(dir[1]) : std::nullopt;
    if (!from || !to) return Usage("direction must read like en-zh");
    const QString text = args.join(' ').trimmed();
    if (text.isEmpty()) return Usage("the text is empty");

    const QString folder = QCoreApplication::applicationDirPath();
    try {
        LoadEngineLibraries(folder);
    } catch (const EngineLoadError &e) {
        std::cerr << "pellora-lookup: " << e.what() << "\n";
        return 1;
    }

    TDoTranslate engines;
    engines.SetLangSrc(*from);
    engines.SetLangTar(*to);
    const TEngineLibrary &lib = kind == tkText ? TextLibrary() : kind == tkDict ? DictLibrary() : ExamLibrary();
    auto completed = [&] {
        return kind == tkText ? engines.TextCompleted() : kind == tkDict ? engines.DictCompleted() : engines.ExamCompleted();
    };
    if (kind == tkText) engines.TranslateText(text);
    else if (kind == tkDict) engines.TranslateDict(text);
    else engines.TranslateExam(text);

    const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
    while (!completed()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "pellora-lookup: the engines did not finish in time\n";
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A finished library may still be inside its last callback; after Cancel
    // returns none can follow, so the lists below are complete.
    lib.Cancel();

    const TtextInfoList textList = engines.GetTextResult();
    const TDictInfoList dictList = engines.GetDictResult();
    const TSentInfoList examList = engines.GetExamResult();
    const bool empty = kind == tkText ? textList.isEmpty() : kind == tkDict ? dictList.isEmpty() : examList.isEmpty();

    if (html) {
        QString model;
        try {
            model = ReadTemplate(QDir(folder).filePath("files/model.html"));
        } catch (const std::exception &e) {
            std::cerr << "pellora-lookup: " << e.what() << "\n";
            return 1;
        }
        const int height = ContentHeight(kBrowserHeight);
        TPageFragments f = empty              ? BuildNoResultFragments()
                           : kind == tkText   ? BuildTextFragments(textList, text, height)
                           : kind == tkDict   ? BuildDictFragments(dictList, height)
                                              : BuildExamFragments(examList, height);
        Print(ComposePage(model, text, f));
        return 0;
    }

    if (empty) {
        Print("no result for \"" + text + "\"\n");
        return 0;
    }
    if (kind == tkText) {
        for (const auto &r : textList) Print("[" + r.EngineName + "]\n" + r.Text + "\n\n");
    } else if (kind == tkDict) {
        for (const auto &r : dictList) {
            Print("[" + r.EngineName + "]\n");
            for (const auto &item : r.Items) {
                Print("  " + item.Cixing + "\n");
                for (const auto &m : item.Explain) Print("      " + m + "\n");
            }
            Print("\n");
        }
    } else {
        for (const auto &r : examList) {
            Print("[" + r.EngineName + "]\n");
            int n = 0;
            for (const auto &s : r.Items) Print(QString("  %1. ").arg(++n) + s.Source + "\n     " + s.Target + "\n");
            Print("\n");
        }
    }
    return 0;
}
