// The window's way to the suggestion module: questions are answered on a
// thread of the service's own, the newest question only, so typing never
// waits for the indexes; the module is opened there on the first question.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TSuggestService : public QObject {
    Q_OBJECT
public:
    // The module is looked for in `moduleFolder`, the indexes in `dictDir`.
    TSuggestService(QString moduleFolder, QString dictDir, QObject *parent = nullptr);
    ~TSuggestService() override;

    // Asks for up to `limit` candidates for `text` in the languages `langs`
    // (language codes), the first language's first; a question not yet
    // begun is replaced by this one.
    void Ask(const std::vector<std::int32_t> &langs, const QString &text, int limit);
    // Why the module cannot be used, once that is known; else empty.
    QString Error() const;

signals:
    // The candidates for a question, best first (empty when none).
    void Answered(const QString &text, const QStringList &words);

private:
    struct TQuestion {
        std::vector<std::int32_t> Langs;
        QString Text;
        int Limit = 0;
    };
    struct TModule;
    void Run();
    QStringList Answer(const TQuestion &q);

    const QString FModuleFolder, FDictDir;
    mutable std::mutex FMu;
    std::condition_variable FWake;
    std::optional<TQuestion> FPending;
    bool FStop = false;
    QString FError;
    std::thread FWorker;  // started by the first question
    TModule *FModule = nullptr;  // used on the worker only
};
