/*
 * Turns a region of the screen into text. Start gets a picture from the overlay on xcb or from the
 * portal elsewhere; both routes lead to Read, which passes it to the OCR service, and the answer
 * returns through Done. FRegion and FBusy together keep a second Start out while a pick or a
 * reading is under way.
 */
#include "app/ScreenOcr.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "app/ScreenRegion.h"
#include "ocr/OcrService.h"
#include "ocr/OcrText.h"
#include "ocr/ScreenshotPortal.h"
#include "settings/OcrSettings.h"
#include "settings/uConst.h"

TScreenOcr::TScreenOcr(const QString &cfgFile, QObject *parent) : QObject(parent), FCfgFile(cfgFile) {}

TScreenOcr::~TScreenOcr() {
    // The picker is a top-level window without a parent, so it would outlive this object; closing
    // it also deletes it.
    if (FRegion) FRegion->close();
}

QString TScreenOcr::Languages() const {
    const QString chosen = ReadOcrLanguageSetting(FCfgFile);
    if (!chosen.isEmpty() && ParseOcrLanguages(chosen, nullptr)) return chosen;
    return OcrLanguagesForDirection(SysCfg.langsrc, SysCfg.langtar);
}

void TScreenOcr::Start(bool copyOnly) {
    if (FRegion || FBusy) return;  // one at a time
    FCopyOnly = copyOnly;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        FRegion = TScreenRegion::OverScreens();
        if (!FRegion) {
            emit Failed(QStringLiteral("无法读取屏幕。"));
            return;
        }
        connect(FRegion, &TScreenRegion::Chosen, this, &TScreenOcr::Read);
        connect(FRegion, &TScreenRegion::Cancelled, this, [this] { emit Failed(QString()); });
        FRegion->Open();
        return;
    }
    // Wayland: only the desktop may read the screen.
    if (!FPortal) {
        FPortal = new TScreenshotPortal(QDBusConnection::sessionBus(), this);
        connect(FPortal, &TScreenshotPortal::Taken, this, &TScreenOcr::Read);
        connect(FPortal, &TScreenshotPortal::Failed, this, [this](const QString &why) {
            // Done does not run when the portal fails, so the flag has to be cleared here or Start
            // would refuse from then on.
            FBusy = false;
            emit Failed(why);
        });
    }
    FBusy = true;
    FPortal->Request();
}

void TScreenOcr::Read(const QImage &region) {
    if (!FService) {
        FService = new TOcrService(QCoreApplication::applicationDirPath(), TOcrService::DefaultIdleMs, this);
        connect(FService, &TOcrService::Finished, this, &TScreenOcr::Done);
    }
    FBusy = true;
    FRequest = FService->Read(region, Languages());
}

void TScreenOcr::Done(int request, const QString &text, const QString &error) {
    // Read may be called again before an answer arrives: with FRequest at 5, an answer for 4 is
    // dropped and FBusy stays set.
    if (request != FRequest) return;
    FBusy = false;
    if (!error.isEmpty()) {
        emit Failed(error);
        return;
    }
    if (text.trimmed().isEmpty()) {
        emit Failed(QStringLiteral("没有识别出文字。"));
        return;
    }
    if (FCopyOnly) {
        QGuiApplication::clipboard()->setText(text);
        emit Copied(text);
    } else {
        emit Recognised(text);
    }
}
