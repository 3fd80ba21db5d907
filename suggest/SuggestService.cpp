/*
 * Answers suggestion questions away from the thread that asks. Ask stores the question in FPending
 * and wakes Run on the worker thread, which takes it out, has Answer call the module, and posts
 * Answered back through the event loop. FMu guards FPending, FStop and FError, while FModule
 * belongs to the worker until the destructor has joined it. The module is loaded with the first
 * question taken.
 */
#include "suggest/SuggestService.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "suggest/SuggestModuleApi.h"

struct TSuggestService::TModule {
    QLibrary Library;
    PelloraSuggestFn Suggest = nullptr;
    PelloraSuggestFreeFn Free = nullptr;
};

TSuggestService::TSuggestService(QString moduleFolder, QString dictDir, QObject *parent)
    : QObject(parent), FModuleFolder(std::move(moduleFolder)), FDictDir(std::move(dictDir)) {}

TSuggestService::~TSuggestService() {
    {
        std::lock_guard lock(FMu);
        FStop = true;
        FPending.reset();
    }
    // The lock is released before this point because the worker needs FMu to wake up and see
    // FStop; joining while holding it would deadlock.
    FWake.notify_all();
    if (FWorker.joinable()) FWorker.join();
    // The module stays mapped: the suggester it made lives as long as the process.
    delete FModule;
}

void TSuggestService::Ask(const std::vector<std::int32_t> &langs, const QString &text, int limit) {
    {
        std::lock_guard lock(FMu);
        FPending = TQuestion{langs, text, limit};
        // A thread started here waits at FMu until this block ends, so it finds the question
        // already stored.
        if (!FWorker.joinable()) FWorker = std::thread([this] { Run(); });
    }
    FWake.notify_all();
}

QString TSuggestService::Error() const {
    std::lock_guard lock(FMu);
    return FError;
}

void TSuggestService::Run() {
    for (;;) {
        TQuestion q;
        {
            std::unique_lock lock(FMu);
            FWake.wait(lock, [this] { return FStop || FPending; });
            if (FStop) return;
            q = std::move(*FPending);
            FPending.reset();
        }
        // Runs without the lock, so Ask can replace the pending question while the module is still
        // reading its indexes.
        const QStringList words = Answer(q);
        // Queued to the service's own thread; dropped with the service.
        QMetaObject::invokeMethod(
            this, [this, q, words] { emit Answered(q.Text, words); }, Qt::QueuedConnection);
    }
}

QStringList TSuggestService::Answer(const TQuestion &q) {
    if (!FModule) {
        auto m = std::make_unique<TModule>();
        // From the program's own folder and from nowhere else.
        const QString path = QDir(FModuleFolder).filePath(QLatin1String(suggestmodule::FileName));
        m->Library.setFileName(path);
        QString error;
        if (!QFileInfo::exists(path))
            error = QStringLiteral("%1 is missing").arg(path);
        else if (!m->Library.load())
            error = m->Library.errorString();
        else if (!(m->Suggest = reinterpret_cast<PelloraSuggestFn>(m->Library.resolve(suggestmodule::SuggestExport))) ||
                 !(m->Free = reinterpret_cast<PelloraSuggestFreeFn>(m->Library.resolve(suggestmodule::FreeExport))))
            error = QStringLiteral("%1 is not the module this program needs").arg(path);
        if (!error.isEmpty()) {
            std::lock_guard lock(FMu);
            // Keeps the first reason only. FModule stays null after a failure, so the next
            // question tries the load again.
            if (FError.isEmpty()) FError = error;
            return {};
        }
        FModule = m.release();
    }
    const QByteArray dictDir = QFile::encodeName(FDictDir), text = q.Text.toUtf8();
    QStringList words;
    // Earlier languages fill the list first. With a limit of 3, answers "a, b" and then "b, c, d"
    // give a, b, c: the second b is a duplicate and d is over the limit.
    for (std::int32_t lang : q.Langs) {
        if (words.size() >= q.Limit) break;
        char *answer = FModule->Suggest(dictDir.constData(), lang, text.constData(), q.Limit);
        if (!answer) continue;
        for (const QString &w : QString::fromUtf8(answer).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (words.size() < q.Limit && !words.contains(w)) words << w;
        FModule->Free(answer);
    }
    return words;
}
