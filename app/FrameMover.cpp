/*
 * Filters the window's own mouse events and takes the strips' events from callers, turning both
 * into moves or resizes. A left press on an edge, or the first move after an armed strip press,
 * asks the window system to take over. If the window has no handle yet or the system declines,
 * BeginManualDrag records the starting state, and later mouse moves place the window from that
 * state while the left button stays down.
 */
#include "app/FrameMover.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/ui/FrameHitTest.h"

TFrameMover::TFrameMover(QWidget *window) : QObject(window), FWindow(window) {
    // The frame of 1 pixel is the window's own surface: it shows the resize
    // cursors, so the window hears mouse moves without a button down.
    window->setMouseTracking(true);
    window->installEventFilter(this);
}

bool TFrameMover::eventFilter(QObject *watched, QEvent *event) {
    if (watched != FWindow) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            return FramePress(static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
            return FrameMove(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            // Ends a manual resize; the release still goes on to the window.
            FDragging = false;
            return false;
        default:
            return false;
    }
}

bool TFrameMover::FramePress(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return false;
    const QPoint p = event->position().toPoint();
    const Qt::Edges edges = HitCodeEdges(FrameHitTest(p.x(), p.y(), FWindow->width(), FWindow->height()));
    if (!edges) return false;
    QWindow *handle = FWindow->windowHandle();
    if (!handle || !handle->startSystemResize(edges)) BeginManualDrag(edges, event->globalPosition().toPoint());
    return true;
}

bool TFrameMover::FrameMove(QMouseEvent *event) {
    if (!FDragging || !(event->buttons() & Qt::LeftButton)) {
        ShowFrameCursor(event->position().toPoint());
        return true;
    }
    // Measured in global coordinates from the start of the drag: local ones would shift as the
    // window moves under the mouse.
    const QPoint d = event->globalPosition().toPoint() - FDragStart;
    QRect g = FDragGeometry;
    if (FDragMove) {
        FWindow->move(g.topLeft() + d);
        return true;
    }
    const QSize min = FWindow->minimumSize();
    // QRect's right() is left + width - 1, hence the ones here. With left 100, width 400 and a
    // minimum of 300, right is 499 and left stops at 200. Without the limit the window would slide
    // along once it is at its minimum.
    if (FDragEdges & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() + 1 - min.width()));
    if (FDragEdges & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + min.width() - 1));
    if (FDragEdges & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() + 1 - min.height()));
    if (FDragEdges & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + min.height() - 1));
    FWindow->setGeometry(g);
    return true;
}

void TFrameMover::ShowFrameCursor(const QPoint &pos) {
    switch (FrameHitTest(pos.x(), pos.y(), FWindow->width(), FWindow->height())) {
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            FWindow->setCursor(Qt::SizeFDiagCursor);
            break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            FWindow->setCursor(Qt::SizeBDiagCursor);
            break;
        case HTTOP:
        case HTBOTTOM:
            FWindow->setCursor(Qt::SizeVerCursor);
            break;
        case HTLEFT:
        case HTRIGHT:
            FWindow->setCursor(Qt::SizeHorCursor);
            break;
        default:
            FWindow->unsetCursor();
    }
}

void TFrameMover::StripMouseMove(Qt::MouseButtons buttons, const QPoint &globalPos) {
    // A move without the left button ends a manual drag too, even if no release was reported.
    if (!(buttons & Qt::LeftButton)) {
        FDragging = false;
        return;
    }
    if (FDragging) {
        if (FDragMove) FWindow->move(FDragGeometry.topLeft() + globalPos - FDragStart);
        return;
    }
    if (!FMoveArmed) return;
    FMoveArmed = false;
    QWindow *handle = FWindow->windowHandle();
    if (!handle || !handle->startSystemMove()) BeginManualDrag({}, globalPos);
}

void TFrameMover::BeginManualDrag(Qt::Edges edges, const QPoint &globalPos) {
    FDragging = true;
    // No edges stands for a move, as StripMouseMove passes it.
    FDragMove = !edges;
    FDragEdges = edges;
    FDragStart = globalPos;
    FDragGeometry = FWindow->geometry();
}
