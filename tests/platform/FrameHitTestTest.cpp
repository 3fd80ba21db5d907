#include "platform/ui/FrameHitTest.h"

#include <gtest/gtest.h>

namespace {
struct THitCase {
    int x, y, w, h;
    int code;
};

TEST(FrameHitTest, TableOfPoints) {
    const int W = 408, H = 570;  // the window's minimum size
    const THitCase cases[] = {
        // corners, including the last pixel inside each corner square
        {0, 0, W, H, HTTOPLEFT},
        {9, 9, W, H, HTTOPLEFT},
        {W - 1, 0, W, H, HTTOPRIGHT},
        {W - 10, 9, W, H, HTTOPRIGHT},
        {0, H - 1, W, H, HTBOTTOMLEFT},
        {9, H - 10, W, H, HTBOTTOMLEFT},
        {W - 1, H - 1, W, H, HTBOTTOMRIGHT},
        {W - 10, H - 10, W, H, HTBOTTOMRIGHT},
        // the 10-pixel boundaries: the corner ends where the edge begins
        {10, 0, W, H, HTTOP},
        {W - 11, 0, W, H, HTTOP},
        {0, 10, W, H, HTLEFT},
        {0, H - 11, W, H, HTLEFT},
        {W - 1, 10, W, H, HTRIGHT},
        {W - 1, H - 11, W, H, HTRIGHT},
        {10, H - 1, W, H, HTBOTTOM},
        {W - 11, H - 1, W, H, HTBOTTOM},
        // edges in the middle
        {200, 0, W, H, HTTOP},
        {0, 300, W, H, HTLEFT},
        {W - 1, 300, W, H, HTRIGHT},
        {200, H - 1, W, H, HTBOTTOM},
        // just inside the 10-pixel band and just beyond it
        {10, 10, W, H, HTCLIENT},
        {W - 11, H - 11, W, H, HTCLIENT},
        {200, 300, W, H, HTCLIENT},
        // right and bottom edges are outside the window
        {W, 300, W, H, HTCLIENT},
        {200, H, W, H, HTCLIENT},
        {-1, 300, W, H, HTCLIENT},
        // a larger (maximised) window
        {1279, 500, 1280, 990, HTRIGHT},
        {1275, 985, 1280, 990, HTBOTTOMRIGHT},
        {640, 500, 1280, 990, HTCLIENT},
    };
    for (const THitCase &c : cases)
        EXPECT_EQ(FrameHitTest(c.x, c.y, c.w, c.h), c.code)
            << "point " << c.x << "," << c.y << " in " << c.w << "x" << c.h;
}

TEST(FrameHitTest, EdgesForSystemResize) {
    EXPECT_EQ(HitCodeEdges(HTLEFT), Qt::LeftEdge);
    EXPECT_EQ(HitCodeEdges(HTRIGHT), Qt::RightEdge);
    EXPECT_EQ(HitCodeEdges(HTTOP), Qt::TopEdge);
    EXPECT_EQ(HitCodeEdges(HTBOTTOM), Qt::BottomEdge);
    EXPECT_EQ(HitCodeEdges(HTTOPLEFT), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(HitCodeEdges(HTTOPRIGHT), Qt::TopEdge | Qt::RightEdge);
    EXPECT_EQ(HitCodeEdges(HTBOTTOMLEFT), Qt::BottomEdge | Qt::LeftEdge);
    EXPECT_EQ(HitCodeEdges(HTBOTTOMRIGHT), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(HitCodeEdges(HTCLIENT), Qt::Edges());
    EXPECT_EQ(HitCodeEdges(0), Qt::Edges());
}
}  // namespace
