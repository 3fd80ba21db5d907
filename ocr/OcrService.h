// Screen text read off the main thread. Nothing is started before the first
// request: the thread, the recognition module and the language data come
// then, stay warm between requests and are let go after a while unused.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class QThread;
class TOcrWorker;

class TOcrService : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultIdleMs = 3 * 60 * 1000;

    // `moduleFolder` holds libPelloraOcr.so.
    explicit TOcrService(QString moduleFolder, int idleMs = DefaultIdleMs, QObject *parent = nullptr);
    ~TOcrService() override;

    // Starts reading `image`; Finished carries the request's number.
    int Read(const QImage &image, const QString &languages);
    // Whether the language data are in memory (for tests and the idle check).
    bool EngineLoaded() const;

signals:
    void Finished(int request, const QString &text, const QString &error);

private:
    QString Folder;
    int IdleMs;
    int LastRequest = 0;
    QThread *Thread = nullptr;
    TOcrWorker *Worker = nullptr;
};
