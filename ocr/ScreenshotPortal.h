// A screenshot through the desktop portal (org.freedesktop.portal.Screenshot),
// for Wayland, where a program may not read the screen itself: the portal
// asks the user for the region and hands back a picture file.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

class TScreenshotPortal : public QObject {
    Q_OBJECT
public:
    explicit TScreenshotPortal(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Asks the portal for an interactive screenshot; one of the signals
    // follows.
    void Request();

signals:
    void Taken(const QImage &picture);
    // Cancelled by the user, no portal on the bus, or a picture that cannot
    // be read: said for the user.
    void Failed(const QString &why);

private slots:
    void OnResponse(uint response, const QVariantMap &results);

private:
    void Fail(const QString &why);

    QDBusConnection FBus;
    QString FRequestPath;
    int FRequests = 0;
};
