// Screen reading from the window side (截图翻译): a region picked on the
// screen (the program's own overlay on X11, the desktop portal on Wayland),
// read off the main thread, and the text shown in the selection popup or
// copied to the clipboard. Nothing of it runs before it is first asked for.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class TOcrService;
#include "app/ScreenRegion.h"
class TScreenshotPortal;

class TScreenOcr : public QObject {
    Q_OBJECT
public:
    // cfgFile: the settings file holding [ocr].
    TScreenOcr(const QString &cfgFile, QObject *parent = nullptr);
    ~TScreenOcr() override;

    // Picks a region and reads it: the text is Recognised, or with
    // `copyOnly` put on the clipboard and Copied.
    void Start(bool copyOnly);
    // Reads a picture as if the user had picked it.
    void Read(const QImage &region);
    // The languages a reading uses now: [ocr] languages, or the side of the
    // translation direction that is not Chinese, with Simplified Chinese.
    QString Languages() const;
    // The picker while it is open.
    TScreenRegion *Region() const { return FRegion; }
    bool Busy() const { return FBusy; }

signals:
    void Recognised(const QString &text);
    void Copied(const QString &text);
    // Cancelled, nothing found or an error: said for the user.
    void Failed(const QString &why);

private:
    void Done(int request, const QString &text, const QString &error);

    QString FCfgFile;
    bool FCopyOnly = false;
    bool FBusy = false;
    int FRequest = 0;
    TOcrService *FService = nullptr;
    TScreenshotPortal *FPortal = nullptr;
    QPointer<TScreenRegion> FRegion;
};
