// Screen text read with Tesseract, in the calling thread. The recognition
// module (libPelloraOcr.so) is opened on first use; the languages' data stay
// loaded while the languages stay the same.
#pragma once

#include <QImage>
#include <QString>

#include <memory>

struct TOcrResult {
    QString Text;   // the recognised text, paragraphs on lines of their own
    QString Error;  // for the user; empty on success (Text may still be empty)
};

class TOcrEngine {
public:
    // Tesseract's OpenMP threads wait for work by spinning: on a region of a
    // screen a second thread costs more than it brings, most of all on a
    // machine with two cores and a browser beside. Limits them to one unless the
    // user set OMP_THREAD_LIMIT; call at the start of main, before any
    // thread exists, since the module reads it when it is loaded.
    static void LimitThreads();

    // `moduleFolder` holds libPelloraOcr.so (the program folder).
    explicit TOcrEngine(QString moduleFolder);
    ~TOcrEngine();
    TOcrEngine(const TOcrEngine &) = delete;
    TOcrEngine &operator=(const TOcrEngine &) = delete;

    // `languages`: as ParseOcrLanguages takes them ("en+zh", "eng+chi_sim").
    TOcrResult Read(const QImage &image, const QString &languages);
    TOcrResult ReadFile(const QString &path, const QString &languages);
    // Lets the language data go (they take tens of megabytes); the next Read
    // loads them again.
    void Release();
    bool Loaded() const;

private:
    struct TModule;
    TOcrResult ReadPrepared(const struct TOcrPicture &picture, const QString &languages);
    QString Open(const QString &dataNames);

    QString Folder;
    std::unique_ptr<TModule> Module;
    QString OpenLanguages;
};
