// The speech module: ISpeaker over Qt TextToSpeech's speech-dispatcher
// engine.
#include "speech/SpeechModule.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QVoice>

#include <algorithm>
#include <memory>

namespace pellora::speech {
namespace {

// How well a voice fits a language: 0 not at all. speech-dispatcher names
// Mandarin "cmn", which has no locale of its own (its voices come under the
// C locale): a Mandarin voice fits Chinese better than a Cantonese one.
int Fit(const QLocale &locale, const QVoice &voice, const QString &lang) {
    // The language part of the locale name: "zh_CN" gives "zh".
    const QString name = locale.name().section('_', 0, 0).toLower();
    if (lang == QStringLiteral("zh")) {
        if (name == QStringLiteral("zh") || name == QStringLiteral("cmn")) return 3;
        // The locale did not settle it, so the voice's own name decides; this is how Mandarin
        // voices under the C locale are found.
        const QString v = voice.name().toLower();
        if (v.contains(QStringLiteral("mandarin")) || v.contains(QStringLiteral("cmn"))) return 2;
        // What is left counts only by its locale: a "yue_HK" voice without a Mandarin name gets 1,
        // an unnamed kind under the C locale 0.
        return locale.language() == QLocale::Chinese || locale.language() == QLocale::Cantonese ? 1 : 0;
    }
    // C is ruled out because QLocale turns a code it does not know into the C locale, which would
    // then match each voice listed under C.
    return name == lang || (locale.language() == QLocale(lang).language() && locale.language() != QLocale::C) ? 3 : 0;
}

// Whether a locale's voices may fit the language at all.
bool MayFit(const QLocale &locale, const QString &lang) {
    // Only for Chinese does Fit look at voice names, so for other languages the C locale has
    // nothing to offer.
    if (locale.language() == QLocale::C) return lang == QStringLiteral("zh");
    // The empty voice has no name to match, so the locale alone decides.
    return Fit(locale, QVoice(), lang) > 0;
}

// FTts is null exactly when FUnavailable holds a reason. FSpeaking is set from just before say
// until the end is seen, so that a Ready state at other times is not taken for the end of speech.
class TSpeaker : public ISpeaker {
public:
    TSpeaker() {
        const QStringList engines = QTextToSpeech::availableEngines();
        // The desktop's service first, so that voices the user installed are used.
        const QString engine = engines.contains(QStringLiteral("speechd")) ? QStringLiteral("speechd")
                               : engines.isEmpty()                         ? QString()
                                                                           : engines.first();
        if (engine.isEmpty()) {
            FUnavailable = QStringLiteral(
                "no speech engine of Qt is installed (Debian package qt6-speech-speechd-plugin)");
            return;
        }
        FTts = std::make_unique<QTextToSpeech>(engine);
        // FTts is also the context object, so the connection ends with it and cannot outlive this
        // speaker, which owns it.
        QObject::connect(FTts.get(), &QTextToSpeech::stateChanged, FTts.get(), [this](QTextToSpeech::State s) {
            if (s == QTextToSpeech::Ready && FSpeaking) Finish({});
            if (s == QTextToSpeech::Error && FSpeaking) Finish(Reason());
        });
    }

    QString Speak(const QString &lang, const QString &text) override {
        // Must come first: without an engine FTts is null, and the lines below use it.
        if (!FUnavailable.isEmpty()) return FUnavailable;
        if (FTts->state() == QTextToSpeech::Error) return Reason();
        if (text.trimmed().isEmpty()) return QStringLiteral("there is nothing to say");
        const QList<QVoice> voices = Candidates(lang);
        if (voices.isEmpty()) {
            // The state is looked at again after the voices were listed, so that a failed service
            // is not reported as a missing voice.
            if (FTts->state() == QTextToSpeech::Error) return Reason();
            return QStringLiteral("the speech service has no voice for %1 (install one, e.g. espeak-ng's)").arg(lang);
        }
        // The best fit is the default. FVoice is sought only among voices that fit the language,
        // so a name belonging to another language has no effect.
        QVoice chosen = voices.first();
        for (const QVoice &v : voices)
            if (v.name() == FVoice) chosen = v;
        // The locale goes first because setting it may change the voice.
        FTts->setLocale(chosen.locale());
        FTts->setVoice(chosen);
        FTts->setRate(FRate);
        FTts->stop();
        // Set before say, since the state may change while say is still running.
        FSpeaking = true;
        FTts->say(text);
        if (FTts->state() == QTextToSpeech::Error) {
            FSpeaking = false;
            return Reason();
        }
        // Empty means only that speaking was accepted; its end is told through OnFinished.
        return {};
    }

    // FSpeaking stays set, so a Ready state that follows is reported as an ordinary end, with an
    // empty reason.
    void Stop() override {
        if (FTts) FTts->stop();
    }

    QStringList Voices(const QString &lang) override {
        QStringList out;
        if (!FTts) return out;
        for (const QVoice &v : Candidates(lang)) out << v.name();
        return out;
    }

    // Voice and rate are only stored here; the next Speak applies them.
    void SetVoice(const QString &name) override { FVoice = name; }
    // Out of range values are clamped: 1.5 becomes 1.
    void SetRate(double rate) override { FRate = qBound(-1.0, rate, 1.0); }
    void OnFinished(std::function<void(const QString &)> done) override { FDone = std::move(done); }

private:
    // The voices for a language, those that fit it best first.
    QList<QVoice> Candidates(const QString &lang) {
        // Pairs of fit and voice; a fit of 0 is left out.
        QList<QPair<int, QVoice>> found;
        const QLocale before = FTts->locale();
        for (const QLocale &locale : FTts->availableLocales()) {
            if (!MayFit(locale, lang)) continue;
            // availableVoices lists the voices of the current locale only, so each locale is set
            // in turn and the earlier one put back after the loop.
            FTts->setLocale(locale);
            for (const QVoice &v : FTts->availableVoices())
                if (const int fit = Fit(locale, v, lang)) found.append({fit, v});
        }
        FTts->setLocale(before);
        // The stable sort keeps the service's order among equal fits: fits 1, 3, 2, 3 become 3, 3,
        // 2, 1, with the two 3s in their old order.
        std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QList<QVoice> out;
        for (const auto &f : found) out << f.second;
        return out;
    }

    // Needs FTts, so it must not be called when no engine was found.
    QString Reason() const {
        const QString why = FTts->errorString();
        return QStringLiteral("the speech service does not run (speech-dispatcher)") +
               (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }

    void Finish(const QString &why) {
        // Cleared before the callback, which may start new speech: clearing it afterwards would
        // undo the flag set by that Speak.
        FSpeaking = false;
        if (FDone) FDone(why);
    }

    std::unique_ptr<QTextToSpeech> FTts;
    QString FUnavailable;
    QString FVoice;
    double FRate = 0;
    bool FSpeaking = false;
    std::function<void(const QString &)> FDone;
};

}  // namespace
}  // namespace pellora::speech

// C linkage keeps the name unmangled, so that it can be resolved by the text in CreateExport; the
// two must stay equal.
extern "C" __attribute__((visibility("default"))) pellora::speech::ISpeaker *PelloraSpeechCreate(int version,
                                                                                                 QString *why) {
    // Checked before a speaker is made, because both sides must agree on the layout of ISpeaker.
    if (version != pellora::speech::ModuleVersion) {
        if (why) *why = QStringLiteral("the speech module is of another version");
        return nullptr;
    }
    // The caller owns the speaker and deletes it. One is returned even when no engine is
    // installed; its Speak then gives the reason.
    return new pellora::speech::TSpeaker();
}
