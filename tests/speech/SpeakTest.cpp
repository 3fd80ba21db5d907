// pellora-lookup speak: real sound comes out of the desktop's speech
// service. The test runs a sound server (PulseAudio with a null sink) and
// a speech service (speech-dispatcher, espeak-ng's voices) of its own in a
// temporary folder, records what reaches the sink, and measures it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdint>
#include <iostream>

#include "tests/support/SilentSocket.h"

namespace {

// The null sink and the recorder are given the same rate in their arguments as literals, so a
// change here has to be made there too, or the measured seconds will be wrong.
constexpr int kRate = 16000;

struct Sound {
    double VoicedSeconds = 0;  // 10 ms windows louder than -36 dBFS
    double Peak = 0;           // 0..1
};

Sound Measure(const QByteArray &pcm) {
    Sound s;
    const auto *samples = reinterpret_cast<const std::int16_t *>(pcm.constData());
    const qsizetype n = pcm.size() / 2, window = kRate / 100;
    int voiced = 0;
    for (qsizetype start = 0; start + window <= n; start += window) {
        double sum = 0;
        for (qsizetype i = start; i < start + window; ++i) {
            sum += double(samples[i]) * samples[i];
            s.Peak = std::max(s.Peak, std::abs(samples[i]) / 32768.0);
        }
        if (std::sqrt(sum / window) > 500) ++voiced;
    }
    s.VoicedSeconds = voiced / 100.0;
    return s;
}

// Starts the sound server, then the speech service, then the recorder, and waits for each server's
// socket before going on, since the later ones depend on the sound server. The constructor reports
// no failure, so callers check Ready first and then run the command with Env.
class SpeechServices {
public:
    SpeechServices() {
        // Starts from the real environment so that programs are still found, then moves the home,
        // runtime and socket paths into the temporary folder, away from the user's own sound and
        // speech services.
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("HOME", Dir.filePath("home"));
        Env.insert("XDG_RUNTIME_DIR", Dir.filePath("xdg"));
        Env.insert("PULSE_RUNTIME_PATH", Dir.filePath("pulse"));
        Env.insert("PULSE_SERVER", "unix:" + Dir.filePath("pulse/native"));
        Env.insert("SPEECHD_ADDRESS", "unix_socket:" + Dir.filePath("speechd.sock"));
        for (const char *d : {"home", "xdg", "pulse"}) QDir(Dir.path()).mkpath(d);
        // The runtime directory has to be accessible to its owner alone, as the XDG rules demand.
        QFile::setPermissions(Dir.filePath("xdg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Start(Pulse, "pulseaudio",
              {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--system=false",
               "--log-target=stderr", "-L", "module-null-sink sink_name=capture rate=16000 channels=1",
               "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + Dir.filePath("pulse/native")});
        // Looks 100 times, 50 ms apart, so a server that does not come up costs about 5 seconds
        // and then shows in Ready.
        for (int i = 0; i < 100 && !QFile::exists(Dir.filePath("pulse/native")); ++i) QThread::msleep(50);
        Start(Speechd, "speech-dispatcher",
              {"-s", "-t", "0", "-c", "unix_socket", "-S", Dir.filePath("speechd.sock"), "-P",
               Dir.filePath("speechd.pid"), "-L", Dir.path()});
        for (int i = 0; i < 100 && !QFile::exists(Dir.filePath("speechd.sock")); ++i) QThread::msleep(50);
        Start(Record, "parec",
              {"-d", "capture.monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1"});
    }
    ~SpeechServices() {
        // Stops in the reverse of the starting order, so the sound server goes last, after its
        // clients.
        for (QProcess *p : {&Record, &Speechd, &Pulse}) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
    }
    bool Ready() const {
        return QFile::exists(Dir.filePath("pulse/native")) && QFile::exists(Dir.filePath("speechd.sock")) &&
               Record.state() == QProcess::Running;
    }
    // What reached the sink until now.
    QByteArray Recorded() {
        Record.waitForReadyRead(200);
        return Record.readAllStandardOutput();
    }

    // Declared before the processes and so destroyed after them; their sockets and logs lie in
    // this folder.
    QTemporaryDir Dir;
    QProcessEnvironment Env;
    QProcess Pulse, Speechd, Record;

private:
    void Start(QProcess &p, const QString &program, const QStringList &args) {
        p.setProcessEnvironment(Env);
        // The recorder's output stays connected because Recorded reads it; that of the servers is
        // discarded.
        if (&p != &Record) p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForStarted(5000);
    }
};

struct Spoken {
    int Exit = -1;
    QString Output;
};

// Standard output and error are merged, so Output also holds the command's error messages. A crash
// gives -1, which no expected exit code equals.
Spoken Speak(const QProcessEnvironment &env, const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(PELLORA_APP_DIR "/pellora-lookup"), QStringList{"speak"} + args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

}  // namespace

TEST(Speak, SoundComesOutInEachLanguage) {
    SpeechServices services;
    ASSERT_TRUE(services.Ready());
    struct Case {
        const char *lang, *text;
    } cases[] = {{"en", "pronunciation"}, {"zh", "你好，世界"}, {"ja", "こんにちは"}, {"ko", "안녕하세요"}};
    for (const Case &c : cases) {
        services.Recorded();  // what came before
        const Spoken r = Speak(services.Env, {c.lang, QString::fromUtf8(c.text)});
        EXPECT_EQ(r.Exit, 0) << c.lang << ": " << r.Output.toStdString();
        // The sink's last buffers arrive a little after the service said it was done.
        QByteArray pcm;
        // Ten reads of up to 200 ms each collect about two more seconds at most, enough for the
        // late buffers.
        for (int i = 0; i < 10; ++i) pcm += services.Recorded();
        const Sound s = Measure(pcm);
        std::cout << "[ " << c.lang << " ] \"" << c.text << "\": " << s.VoicedSeconds << " s of speech, peak "
                  << s.Peak << " of full scale, " << pcm.size() / 2.0 / kRate << " s recorded\n";
        // More than 30 voiced windows are needed, so a click or a short noise does not pass for
        // speech.
        EXPECT_GT(s.VoicedSeconds, 0.3) << c.lang;
        EXPECT_GT(s.Peak, 0.05) << c.lang;
    }
}

TEST(Speak, SaysWhyWhenNoSpeechServiceRuns) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A service that cannot be reached, nor started at that address.
    env.insert("SPEECHD_ADDRESS", "unix_socket:" + dir.filePath("missing/folder/speechd.sock"));
    env.insert("HOME", dir.path());
    const Spoken r = Speak(env, {"en", "hello"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Output.contains("cannot speak: the speech service does not run")) << r.Output.toStdString();

    const Spoken bad = Speak(env, {"xx", "hello"});
    // The service is just as unreachable as before, yet the code is 2 and not 1, so an unknown
    // language is told apart from a failure to speak.
    EXPECT_EQ(bad.Exit, 2) << bad.Output.toStdString();
}

// A service that takes the connection and never answers: the command gives
// up after the speech thread's wait, says so and fails.
TEST(Speak, GivesUpOnASpeechServiceThatNeverAnswers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Has to listen before the command starts, so that the connection succeeds and the silence
    // afterwards is what gets tested.
    TSilentSocket silent(dir.filePath("speechd.sock"));
    ASSERT_TRUE(silent.Listening());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SPEECHD_ADDRESS", "unix_socket:" + dir.filePath("speechd.sock"));
    env.insert("HOME", dir.path());
    // Speak itself waits up to 120 seconds, so the command's own limit of 10 seconds runs out well
    // before that.
    const Spoken r = Speak(env, {"en", "hello"});
    EXPECT_EQ(r.Exit, 1) << r.Output.toStdString();
    EXPECT_TRUE(r.Output.contains("cannot speak: the speech service did not answer within 10 s"))
        << r.Output.toStdString();
}
