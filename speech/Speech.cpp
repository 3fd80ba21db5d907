#include "speech/Speech.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/core/Paths.h"

namespace pellora::speech {

// Lives on the speech thread: the module and its speaker are made and used
// there only.
class TSpeechWorker : public QObject {
public:
    explicit TSpeechWorker(TSpeech *owner) : FOwner(owner) {}
    ~TSpeechWorker() override { delete FSpeaker; }

    void Speak(int id, const QString &lang, const QString &text, const QString &voice, double rate) {
        QString why;
        ISpeaker *speaker = Speaker(&why);
        if (speaker) {
            // What was being said ends here.
            if (FSpeakingId) Answer(FSpeakingId, {}, true);
            speaker->SetVoice(voice);
            speaker->SetRate(rate);
            speaker->OnFinished([this, id](const QString &failed) {
                if (FSpeakingId != id) return;
                FSpeakingId = 0;
                Answer(id, failed, true);
            });
            FSpeakingId = id;
            why = speaker->Speak(lang, text);
            if (!why.isEmpty()) {
                FSpeakingId = 0;
                // Made again for the next request: a service started or
                // repaired meanwhile is then used.
                Drop();
            }
        }
        Answer(id, why, false);
    }

    void Voices(int id, const QStringList &langs) {
        QString why;
        QHash<QString, QStringList> voices;
        if (ISpeaker *speaker = Speaker(&why)) {
            bool any = false;
            for (const QString &lang : langs) any |= !(voices[lang] = speaker->Voices(lang)).isEmpty();
            if (!any) Drop();
        }
        QMetaObject::invokeMethod(
            FOwner, [o = FOwner, id, voices, why] { o->Listed(id, voices, why); }, Qt::QueuedConnection);
    }

private:
    // `ended`: the answer that speaking has ended, else that it started.
    void Answer(int id, const QString &why, bool ended) {
        TSpeech *o = FOwner;
        QMetaObject::invokeMethod(
            o, [o, id, why, ended] { ended ? o->Ended(id, why) : o->Started(id, why); }, Qt::QueuedConnection);
    }

    ISpeaker *Speaker(QString *why) {
        if (FSpeaker) return FSpeaker;
        if (!FCreate) {
            // From the program's own folder and from nowhere else.
            const QString path = ProgramFolder() + QLatin1String(ModuleFileName);
            QLibrary library(path);
            if (!QFileInfo::exists(path))
                FError = path + QStringLiteral(" is missing");
            else if (!library.load())
                FError = library.errorString();
            else if (!(FCreate = reinterpret_cast<TCreateProc>(library.resolve(CreateExport))))
                FError = path + QStringLiteral(" has no export ") + QLatin1String(CreateExport);
            // The library stays loaded for the life of the process.
            if (!FCreate) {
                *why = FError;
                return nullptr;
            }
        }
        QString error;
        FSpeaker = FCreate(ModuleVersion, &error);
        if (!FSpeaker) *why = error.isEmpty() ? QStringLiteral("speech cannot be started") : error;
        return FSpeaker;
    }

    void Drop() {
        delete FSpeaker;
        FSpeaker = nullptr;
    }

    TSpeech *FOwner;
    TCreateProc FCreate = nullptr;
    QString FError;
    ISpeaker *FSpeaker = nullptr;
    int FSpeakingId = 0;
};

namespace {
TSpeech *TheSpeech = nullptr;
}

QString TSpeech::NoAnswer() {
    return QStringLiteral("语音服务没有回应（%1 秒内没有应答，speech-dispatcher）").arg(AnswerMs / 1000);
}

TSpeech &TSpeech::Instance() {
    if (!TheSpeech) TheSpeech = new TSpeech();
    return *TheSpeech;
}

TSpeech::TSpeech() {
    FThread = new QThread();
    FThread->setObjectName(QStringLiteral("Pellora speech"));
    FWorker = new TSpeechWorker(this);
    FWorker->moveToThread(FThread);
    // The speaker goes with the thread that used it.
    QObject::connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    FThread->start();
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, &TSpeech::Shutdown);
}

TSpeech::~TSpeech() = default;

void TSpeech::Shutdown() {
    TSpeech *s = TheSpeech;
    if (!s || !s->FThread) return;
    s->FThread->quit();
    if (s->FThread->wait(2000)) {
        delete s->FThread;
    }
    // Otherwise held up by the service: the thread (and its QThread, which
    // may not be destroyed while it runs) is left to the end of the process.
    s->FThread = nullptr;
    s->FWorker = nullptr;
    s->FHeldUp = true;
}

void TSpeech::Expect(int id) {
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    FWaiting.insert(id, timer);
    QObject::connect(timer, &QTimer::timeout, this, [this, id] {
        Answered(id);
        FHeldUp = true;
        if (auto done = FSpeaking.take(id)) done(NoAnswer());
        if (auto done = FListing.take(id)) done({}, NoAnswer());
    });
    timer->start(AnswerMs);
}

void TSpeech::Answered(int id) {
    if (QTimer *t = FWaiting.take(id)) t->deleteLater();
}

void TSpeech::Speak(const QString &lang, const QString &text, const QString &voice, double rate,
                    std::function<void(const QString &)> done) {
    const int id = ++FNextId;
    if (FHeldUp || !FWorker) {
        // Refused without asking again; said after the caller has returned,
        // as every answer is.
        QTimer::singleShot(0, this, [done = std::move(done)] { if (done) done(NoAnswer()); });
        return;
    }
    FSpeaking.insert(id, std::move(done));
    Expect(id);
    QMetaObject::invokeMethod(
        FWorker, [w = FWorker, id, lang, text, voice, rate] { w->Speak(id, lang, text, voice, rate); },
        Qt::QueuedConnection);
}

void TSpeech::Voices(const QStringList &langs,
                     std::function<void(const QHash<QString, QStringList> &, const QString &)> done) {
    const int id = ++FNextId;
    if (FHeldUp || !FWorker) {
        QTimer::singleShot(0, this, [done = std::move(done)] { if (done) done({}, NoAnswer()); });
        return;
    }
    FListing.insert(id, std::move(done));
    Expect(id);
    QMetaObject::invokeMethod(
        FWorker, [w = FWorker, id, langs] { w->Voices(id, langs); }, Qt::QueuedConnection);
}

void TSpeech::Started(int id, const QString &why) {
    FHeldUp = false;
    Answered(id);
    // Said only when it failed; otherwise when speaking ends.
    if (!why.isEmpty())
        if (auto done = FSpeaking.take(id)) done(why);
}

void TSpeech::Ended(int id, const QString &why) {
    FHeldUp = false;
    Answered(id);
    if (auto done = FSpeaking.take(id)) done(why);
}

void TSpeech::Listed(int id, const QHash<QString, QStringList> &voices, const QString &why) {
    FHeldUp = false;
    Answered(id);
    if (auto done = FListing.take(id)) done(voices, why);
}

}  // namespace pellora::speech
