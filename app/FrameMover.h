// Moving and resizing of the borderless main window. Its outermost pixels
// resize it (the zones of FrameHitTest, each with its cursor), and a drag on
// one of the picture strips moves it. The window system does the work where
// it can; without a window manager that can, the mover follows the mouse.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

class TFrameMover : public QObject {
public:
    // Watches the window's own mouse events (its frame); a child of it.
    explicit TFrameMover(QWidget *window);

    // The left button went down on a strip that moves the window.
    void StripMousePress() { FMoveArmed = true; }
    // The mouse moved over a strip that moves the window: with the left
    // button down the window starts to move with the mouse, once per press.
    void StripMouseMove(Qt::MouseButtons buttons, const QPoint &globalPos);
    // The mouse button was released over such a strip.
    void StripMouseRelease() {
        FDragging = false;
        FMoveArmed = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Each returns whether it used the event up.
    bool FramePress(QMouseEvent *event);
    bool FrameMove(QMouseEvent *event);
    void BeginManualDrag(Qt::Edges edges, const QPoint &globalPos);
    void ShowFrameCursor(const QPoint &pos);

    QWidget *FWindow;
    // A move or resize that the mover carries out itself.
    bool FDragging = false;
    bool FDragMove = false;  // a move; otherwise a resize toward FDragEdges
    Qt::Edges FDragEdges;
    QPoint FDragStart;    // mouse position where it began
    QRect FDragGeometry;  // the window's geometry then
    // A press on a strip that no move has used yet. The window manager's
    // move takes the mouse, so the release never reaches the window and its
    // idea of the buttons stays "left down": a move started from that stale
    // state would follow the mouse until the next click.
    bool FMoveArmed = false;
};
