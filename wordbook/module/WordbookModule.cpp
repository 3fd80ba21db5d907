// The wordbook module: IWordbookModule over the wordbook store, its window
// and the AnkiConnect client.
#include "wordbook/module/WordbookModule.h"

#include <QObject>
#include <QPointer>

#include <memory>

#include "wordbook/AnkiConnect.h"
#include "wordbook/Wordbook.h"
#include "wordbook/ui/WordbookWindow.h"

namespace pellora::wordbook {
namespace {

// Opens the store on first need and shares it with the window, so a word kept here shows up there
// after a Reload.
class TWordbookModule final : public IWordbookModule {
public:
    TWordbookModule(QString wordbookFile, QString cfgFile)
        : FFile(std::move(wordbookFile)), FCfgFile(std::move(cfgFile)) {}

    // The returned text covers the storing only; what came of the sending goes to sent, which is
    // dropped uncalled when AutoSend is off.
    QString Keep(const Entry &e, std::function<void(const QString &)> sent) override {
        QString why;
        Wordbook *book = Book(&why);
        if (!book) return why;
        try {
            book->Add(e);
        } catch (const WordbookError &error) {
            return QString::fromUtf8(error.what());
        }
        if (FWindow) FWindow->Reload();
        const AnkiSettings anki = AnkiSettingsFrom(FCfgFile);
        if (anki.AutoSend) Send(anki, std::move(sent));
        return {};
    }

    QList<bool> Kept(const QList<Entry> &words, QString *why) override {
        // Filled with false up front, so an early return still has one answer per word.
        QList<bool> out(words.size(), false);
        Wordbook *book = Book(why);
        if (!book) return out;
        try {
            for (qsizetype i = 0; i < words.size(); ++i)
                out[i] = book->Find(words[i].Word, words[i].From, words[i].To).has_value();
        } catch (const WordbookError &error) {
            if (why) *why = QString::fromUtf8(error.what());
        }
        return out;
    }

    // lookUp is connected only when a window is made; while one is open, a later call's lookUp is
    // ignored.
    QWidget *Window(std::function<void(const QString &, const QString &, const QString &)> lookUp,
                    QString *why) override {
        if (!FWindow) {
            if (!Book(why)) return nullptr;
            auto *window = new TWordbookWindow(FBook, AnkiSettingsFrom(FCfgFile));
            // Closing deletes the window, which sets the QPointer FWindow to null, so the next
            // call builds a new one.
            window->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(window, &TWordbookWindow::LookUpRequested, window, std::move(lookUp));
            FWindow = window;
        } else {
            FWindow->SetAnkiSettings(AnkiSettingsFrom(FCfgFile));
            FWindow->Reload();
        }
        return FWindow;
    }

private:
    // A failed opening leaves FBook null, so the next call tries again.
    Wordbook *Book(QString *why) {
        if (!FBook) {
            try {
                FBook = std::make_shared<Wordbook>(FFile);
            } catch (const WordbookError &error) {
                if (why) *why = QString::fromUtf8(error.what());
                return nullptr;
            }
        }
        return FBook.get();
    }

    // One sending at a time, so that a word starred twice in a row never
    // reaches Anki twice; words starred meanwhile go with the next one.
    void Send(const AnkiSettings &anki, std::function<void(const QString &)> sent) {
        // The newest handler replaces the one before. If word B is kept while A is being sent,
        // FAgain is set, a second sending follows, and only B's handler is called, once, with the
        // second outcome.
        FSentHandler = std::move(sent);
        if (FSending) {
            FAgain = true;
            return;
        }
        FSending = true;
        SendPendingInBackground(FFile, anki, &FContext, [this](const SyncResult &r) {
            // Cleared before the repeat below, as Send would otherwise only set FAgain again and
            // return. The settings are read afresh for that repeat.
            FSending = false;
            if (FAgain) {
                FAgain = false;
                Send(AnkiSettingsFrom(FCfgFile), FSentHandler);
                return;
            }
            if (FWindow) FWindow->Reload();
            if (FSentHandler) FSentHandler(r.Error.isEmpty() ? QStringLiteral("已发送到 Anki") : SyncOutcomeText(r));
        });
    }

    QString FFile, FCfgFile;
    std::shared_ptr<Wordbook> FBook;
    QPointer<TWordbookWindow> FWindow;
    QObject FContext;  // gone with the module: late outcomes are dropped
    bool FSending = false, FAgain = false;
    std::function<void(const QString &)> FSentHandler;
};

}  // namespace
}  // namespace pellora::wordbook

// C linkage keeps the name unmangled, so that the loader can resolve it by CreateExport. The
// wordbook file is not opened here but at first use, so a bad file is reported by the module's
// methods.
extern "C" __attribute__((visibility("default"))) pellora::wordbook::IWordbookModule *PelloraWordbookCreate(
    int version, const QString &wordbookFile, const QString &cfgFile, QString *why) {
    if (version != pellora::wordbook::ModuleVersion) {
        if (why) *why = QStringLiteral("the wordbook module is of another version");
        return nullptr;
    }
    return new pellora::wordbook::TWordbookModule(wordbookFile, cfgFile);
}
