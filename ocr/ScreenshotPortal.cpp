/*
 * Gets a screenshot from the desktop portal over D-Bus without blocking, and reports it by signal.
 * Request subscribes to the expected answer path and then sends the call; the call's reply either
 * confirms or corrects that path, or ends in Fail. The picture itself comes later through
 * OnResponse, which loads the file and emits Taken or Failed. FRequestPath ties these steps
 * together: it is set while an answer is awaited and empty otherwise.
 */
#include "ocr/ScreenshotPortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QImageReader>
#include <QUrl>


namespace {
const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString ObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");
}  // namespace

TScreenshotPortal::TScreenshotPortal(const QDBusConnection &bus, QObject *parent) : QObject(parent), FBus(bus) {}

// Ends a request whose call was refused, dropping the subscription so that no late Response
// reaches OnResponse. The path is cleared before the signal, so a slot may call Request again at
// once without its new path being erased.
void TScreenshotPortal::Fail(const QString &why) {
    if (!FRequestPath.isEmpty())
        FBus.disconnect(QString(), FRequestPath, RequestInterface, QStringLiteral("Response"), this,
                        SLOT(OnResponse(uint, QVariantMap)));
    FRequestPath.clear();
    emit Failed(why);
}

void TScreenshotPortal::Request() {
    if (!FBus.isConnected()) {
        // Emitted before Request returns, so receivers must be connected beforehand.
        emit Failed(QStringLiteral("没有桌面会话总线（D-Bus），无法通过桌面门户截图。"));
        return;
    }
    // The portal answers on a request object whose path it derives from our
    // name on the bus and a token of ours: listen there before asking, so
    // that a quick answer is not missed.
    const QString token = QStringLiteral("pellora%1").arg(++FRequests);
    // The bus name loses its colon and its dots become underscores: ":1.42" with the first token
    // gives ".../request/1_42/pellora1".
    QString sender = FBus.baseService().mid(1);
    sender.replace('.', '_');
    FRequestPath = ObjectPath + QStringLiteral("/request/") + sender + '/' + token;
    FBus.connect(QString(), FRequestPath, RequestInterface, QStringLiteral("Response"), this,
                 SLOT(OnResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, ScreenshotInterface,
                                                       QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), true);
    call << QString() << options;
    // Owned by this object, so destroying it while the call is pending also drops the handler.
    auto *watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isError()) {
            // A portal that does not take our token names its request object
            // here: its answer comes there.
            const QString handle = reply.value().path();
            // An empty path means that OnResponse has already run; subscribing again would then
            // wait for an answer that has already come.
            if (!FRequestPath.isEmpty() && !handle.isEmpty() && handle != FRequestPath) {
                FBus.disconnect(QString(), FRequestPath, RequestInterface, QStringLiteral("Response"), this,
                                SLOT(OnResponse(uint, QVariantMap)));
                FRequestPath = handle;
                FBus.connect(QString(), FRequestPath, RequestInterface, QStringLiteral("Response"), this,
                             SLOT(OnResponse(uint, QVariantMap)));
            }
            // Success here only means that the request was accepted; the outcome arrives in
            // OnResponse.
            return;
        }
        // These four errors mean that the portal or its screenshot interface is absent, so the
        // message names packages to install; other errors pass on the portal's own text.
        const QString name = reply.error().name();
        if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"))
            Fail(QStringLiteral("没有可用的桌面门户截图服务（org.freedesktop.portal.Screenshot）：请安装 "
                                "xdg-desktop-portal 及桌面对应的后端（如 xdg-desktop-portal-gnome 或 -kde）。"));
        else
            Fail(QStringLiteral("桌面门户截图失败：%1").arg(reply.error().message()));
    });
}

void TScreenshotPortal::OnResponse(uint response, const QVariantMap &results) {
    // A request is answered once, so the subscription ends before the result is examined, whatever
    // it is.
    FBus.disconnect(QString(), FRequestPath, RequestInterface, QStringLiteral("Response"), this,
                    SLOT(OnResponse(uint, QVariantMap)));
    FRequestPath.clear();
    // The portal answers 0 for success, 1 for a cancel by the user and other values when the
    // request ended otherwise.
    if (response == 1) {
        emit Failed(QStringLiteral("截图已取消。"));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (response != 0 || !uri.isLocalFile()) {
        emit Failed(QStringLiteral("桌面门户没有给出截图。"));
        return;
    }
    QImageReader reader(uri.toLocalFile());
    // The limit is in megabytes: 7680 x 4320 pixels at 4 bytes take about 127. It is a static
    // setting of QImageReader and so holds for the whole process.
    reader.setAllocationLimit(256);  // a whole 8K screen
    QImage image;
    if (!reader.read(&image)) {
        emit Failed(QStringLiteral("桌面门户的截图无法读取：%1").arg(reader.errorString()));
        return;
    }
    emit Taken(image);
}
