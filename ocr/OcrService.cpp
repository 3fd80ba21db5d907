#include "ocr/OcrService.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "ocr/OcrEngine.h"

// Lives on the service's thread: the engine and its idle timer.
class TOcrWorker : public QObject {
public:
    TOcrWorker(const QString &folder, int idleMs) : Engine(folder) {
        // A child, so that it moves to the thread with its worker.
        Idle = new QTimer(this);
        Idle->setSingleShot(true);
        Idle->setInterval(idleMs);
        connect(Idle, &QTimer::timeout, this, [this] {
            Engine.Release();
            Loaded = false;
        });
    }
    TOcrResult Read(const QImage &image, const QString &languages) {
        Idle->stop();
        TOcrResult r = Engine.Read(image, languages);
        Loaded = Engine.Loaded();
        if (Loaded) Idle->start();
        return r;
    }
    std::atomic<bool> Loaded = false;

private:
    TOcrEngine Engine;
    QTimer *Idle = nullptr;
};

TOcrService::TOcrService(QString moduleFolder, int idleMs, QObject *parent)
    : QObject(parent), Folder(std::move(moduleFolder)), IdleMs(idleMs) {}

TOcrService::~TOcrService() {
    if (!Thread) return;
    // A recognition under way ends first; it takes seconds at most.
    Thread->quit();
    Thread->wait();
}

bool TOcrService::EngineLoaded() const { return Worker && Worker->Loaded; }

int TOcrService::Read(const QImage &image, const QString &languages) {
    if (!Thread) {
        Thread = new QThread(this);
        Thread->setObjectName("ocr");
        Worker = new TOcrWorker(Folder, IdleMs);
        Worker->moveToThread(Thread);
        // Ended in its own thread, where its timer lives.
        connect(Thread, &QThread::finished, Worker, &QObject::deleteLater);
        Thread->start();
    }
    const int request = ++LastRequest;
    QPointer<TOcrService> self(this);
    QMetaObject::invokeMethod(Worker, [self, worker = Worker, image, languages, request] {
        const TOcrResult r = worker->Read(image, languages);
        QMetaObject::invokeMethod(
            self.data(),
            [self, request, r] {
                if (self) emit self->Finished(request, r.Text, r.Error);
            },
            Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return request;
}
