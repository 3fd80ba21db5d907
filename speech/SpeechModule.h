// The speech module, libPelloraSpeech.so: pronunciation through the
// desktop's speech service (Qt TextToSpeech over speech-dispatcher, whose
// voices include espeak-ng's). It is opened from the program folder the
// first time something is spoken (speech/Speech.h), so that a Pellora that
// never speaks neither loads nor starts any of it.
//
// This header is shared by both sides and names no Qt TextToSpeech type.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace pellora::speech {

// Raised whenever this interface changes; a module of another version is
// not used.
inline constexpr int ModuleVersion = 1;
inline constexpr char ModuleFileName[] = "libPelloraSpeech.so";
inline constexpr char CreateExport[] = "PelloraSpeechCreate";

// Lives on the thread that made it (it needs that thread's event loop).
class ISpeaker {
public:
    virtual ~ISpeaker() = default;
    // Starts speaking the text in a voice of its language ("en", "zh",
    // "ja", "ko"); an empty string, or why nothing can be spoken.
    virtual QString Speak(const QString &lang, const QString &text) = 0;
    virtual void Stop() = 0;
    // The names of the voices for a language.
    virtual QStringList Voices(const QString &lang) = 0;
    // The voice to use where it speaks that language (empty: the service's
    // choice), and the rate from -1 (slowest) to 1 (fastest).
    virtual void SetVoice(const QString &name) = 0;
    virtual void SetRate(double rate) = 0;
    // Called when what was spoken has ended: empty, or why it failed.
    virtual void OnFinished(std::function<void(const QString &why)> done) = 0;
};

// The module's export: a new speaker, or null with the reason.
using TCreateProc = ISpeaker *(*)(int version, QString *why);

}  // namespace pellora::speech
