// The region picker of screen reading on X11: the screen as it was when the
// picker opened, frozen and dimmed in a window over the whole desktop; the
// user drags a rectangle over it (Esc or a right click cancels).
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class TScreenRegion : public QWidget {
    Q_OBJECT
public:
    // `screen`: what the desktop showed (in device pixels), `area` where it
    // lies on the desktop.
    TScreenRegion(const QImage &screen, const QRect &area);

    // Grabs the screens and opens the picker over them; null where the
    // screen cannot be read (Wayland).
    static TScreenRegion *OverScreens();
    // Shows the picker over the desktop with the keyboard (for Esc).
    void Open();

signals:
    // The part of the frozen screen the user chose (in device pixels).
    void Chosen(const QImage &region);
    void Cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect Selection() const;
    void Finish(bool chosen);

    QImage FScreen;
    QPoint FStart, FEnd;
    bool FDragging = false;
    bool FDone = false;
};
