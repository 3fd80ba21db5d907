#include "platform/ui/FrameHitTest.h"

namespace {
constexpr int Grip = 10;

struct TGripRect {
    int left, top, right, bottom;
    int code;
};

// Left and top edges belong to a rectangle, right and bottom edges do not.
bool Contains(const TGripRect &r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

int FrameHitTest(int x, int y, int w, int h) {
    // Corners first; at the minimum size and above the rectangles do not
    // overlap, but the order decides for windows smaller than that.
    const TGripRect rects[] = {
        {0, 0, Grip, Grip, HTTOPLEFT},          {w - Grip, h - Grip, w, h, HTBOTTOMRIGHT},
        {w - Grip, 0, w, Grip, HTTOPRIGHT},     {0, h - Grip, Grip, h, HTBOTTOMLEFT},
        {Grip, 0, w - Grip, Grip, HTTOP},       {0, Grip, Grip, h - Grip, HTLEFT},
        {w - Grip, Grip, w, h - Grip, HTRIGHT}, {Grip, h - Grip, w - Grip, h, HTBOTTOM},
    };
    for (const TGripRect &r : rects)
        if (Contains(r, x, y)) return r.code;
    return HTCLIENT;
}

Qt::Edges HitCodeEdges(int hitCode) {
    switch (hitCode) {
        case HTLEFT:
            return Qt::LeftEdge;
        case HTRIGHT:
            return Qt::RightEdge;
        case HTTOP:
            return Qt::TopEdge;
        case HTBOTTOM:
            return Qt::BottomEdge;
        case HTTOPLEFT:
            return Qt::TopEdge | Qt::LeftEdge;
        case HTTOPRIGHT:
            return Qt::TopEdge | Qt::RightEdge;
        case HTBOTTOMLEFT:
            return Qt::BottomEdge | Qt::LeftEdge;
        case HTBOTTOMRIGHT:
            return Qt::BottomEdge | Qt::RightEdge;
        default:
            return {};
    }
}
