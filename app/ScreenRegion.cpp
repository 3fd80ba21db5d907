/*
 * Shows a frozen picture of the desktop and lets the user drag a rectangle over it. The mouse
 * handlers keep the two corners in widget coordinates, paintEvent draws from them, and Finish
 * converts them to picture pixels. Release, right click and Esc all end in Finish, which emits
 * either Chosen or Cancelled once and then closes the window, which deletes itself.
 */
#include "app/ScreenRegion.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

TScreenRegion::TScreenRegion(const QImage &screen, const QRect &area)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint),
      FScreen(screen) {
    setObjectName(QStringLiteral("ScreenRegion"));
    setWindowTitle(QStringLiteral("截图翻译"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setGeometry(area);
}

TScreenRegion *TScreenRegion::OverScreens() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    // The whole desktop as one picture: every screen where it stands.
    QRect area;
    // The union covers gaps too: screens of 1920×1080 at x 0 and x 1920 give one area 3840 wide.
    for (QScreen *s : QGuiApplication::screens()) area |= s->geometry();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary || area.isEmpty()) return nullptr;
    const QPixmap shot = primary->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull()) return nullptr;
    return new TScreenRegion(shot.toImage(), area);
}

void TScreenRegion::Open() {
    show();
    raise();
    activateWindow();
    // Esc reaches the picker whatever window had the focus.
    grabKeyboard();
}

// Normalising allows a drag in whichever direction. Both corners belong to the rectangle, so x 10
// to x 19 is 10 wide.
QRect TScreenRegion::Selection() const { return QRect(FStart, FEnd).normalized(); }

void TScreenRegion::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.drawImage(rect(), FScreen);
    // Dimmed but where the user is choosing.
    const QRect chosen = FDragging ? Selection() : QRect();
    QRegion dim(rect());
    if (!chosen.isEmpty()) dim -= QRegion(chosen);
    p.setClipRegion(dim);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
    // Clipping must end before the frame and the size label are drawn, since both reach outside
    // the dimmed region.
    p.setClipping(false);
    if (!chosen.isEmpty()) {
        p.setPen(QPen(QColor(125, 195, 231), 2));
        p.drawRect(chosen.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        p.drawText(chosen.topLeft() + QPoint(2, -4),
                   QStringLiteral("%1 × %2").arg(chosen.width()).arg(chosen.height()));
    } else {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(0, 40, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("拖动鼠标选择要识别的区域（Esc 取消）"));
    }
}

void TScreenRegion::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        Finish(false);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    FStart = FEnd = event->position().toPoint();
    FDragging = true;
    update();
}

void TScreenRegion::mouseMoveEvent(QMouseEvent *event) {
    if (!FDragging) return;
    FEnd = event->position().toPoint();
    update();
}

void TScreenRegion::mouseReleaseEvent(QMouseEvent *event) {
    if (!FDragging || event->button() != Qt::LeftButton) return;
    FEnd = event->position().toPoint();
    Finish(true);
}

void TScreenRegion::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) Finish(false);
}

void TScreenRegion::Finish(bool chosen) {
    // A right click during a drag cancels while FDragging is still set, so a later left release
    // could otherwise emit Chosen as well.
    if (FDone) return;
    FDone = true;
    const QRect r = Selection();
    releaseKeyboard();
    hide();
    if (chosen) {
        // Widget coordinates to the picture's device pixels.
        const double sx = double(FScreen.width()) / qMax(1, width());
        // A picture 3840 wide shown in a window 1920 wide gives sx = 2, so x 100 and width 50
        // become 200 and 100. qMax avoids a division by zero.
        const double sy = double(FScreen.height()) / qMax(1, height());
        const QRect pixels(qRound(r.x() * sx), qRound(r.y() * sy), qRound(r.width() * sx), qRound(r.height() * sy));
        // An empty drag gives an empty picture: the reader says so.
        emit Chosen(pixels.isEmpty() ? QImage() : FScreen.copy(pixels));
    } else {
        emit Cancelled();
    }
    close();
}
