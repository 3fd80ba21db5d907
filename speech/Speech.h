// Pronunciation for the program and its tools: the speech module
// (speech/SpeechModule.h), opened from the program folder on first use.
//
// Everything the module does (opening it, connecting to the speech service,
// listing voices, speaking) happens on a thread of its own, so that a speech
// service that is slow to answer, or never answers, holds up no window. The
// caller's thread gets each answer as a queued call (so a callback never
// runs inside the request that asked for it); an answer that does not
// come within AnswerMs is given as NoAnswer.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "speech/SpeechModule.h"

class QThread;
class QTimer;

namespace pellora::speech {

class TSpeechWorker;

class TSpeech : public QObject {
public:
    // How long the speech service may take to start speaking or to list its
    // voices. Finding that no service runs takes speech-dispatcher's client a
    // few seconds (it tries to start one), more on a busy machine.
    static constexpr int AnswerMs = 10000;
    // The reason given when it took longer.
    static QString NoAnswer();

    // The one of this process, made on first use on the calling thread,
    // which must run an event loop; the answers come on it.
    static TSpeech &Instance();
    // Ends the speech thread (waiting a moment for it); a thread still held
    // up by the service is left to end with the process. Done by itself when
    // the application quits.
    static void Shutdown();

    // Speaks the text in a voice of its language ("en", "zh", "ja", "ko"),
    // the voice `voice` where it speaks that language (empty: the service's
    // choice), at `rate` from -1 to 1. `done` is called once: with why it
    // could not be spoken, or when speaking has ended (empty when it did not
    // fail). A new request ends what is being said.
    void Speak(const QString &lang, const QString &text, const QString &voice, double rate,
               std::function<void(const QString &why)> done);

    // The names of the voices of each language; `done` is called once, with
    // why none could be listed when that is so.
    void Voices(const QStringList &langs,
                std::function<void(const QHash<QString, QStringList> &voices, const QString &why)> done);

private:
    friend class TSpeechWorker;
    TSpeech();
    ~TSpeech() override;
    // An answer from the speech thread.
    void Started(int id, const QString &why);
    void Ended(int id, const QString &why);
    void Listed(int id, const QHash<QString, QStringList> &voices, const QString &why);
    // Waits AnswerMs for the answer to request `id`.
    void Expect(int id);
    void Answered(int id);

    QThread *FThread = nullptr;
    TSpeechWorker *FWorker = nullptr;
    int FNextId = 0;
    // Requests whose first answer has not come, and their timers.
    QHash<int, QTimer *> FWaiting;
    // Whether a request went unanswered and the thread has not answered
    // anything since: new requests are refused at once until it does.
    bool FHeldUp = false;
    QHash<int, std::function<void(const QString &)>> FSpeaking;
    QHash<int, std::function<void(const QHash<QString, QStringList> &, const QString &)>> FListing;
};

}  // namespace pellora::speech
