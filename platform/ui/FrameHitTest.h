// Resizing of the borderless main window: which part of the frame is under
// the mouse, in the hit codes the window system uses.
#pragma once

#include <Qt>

enum THitCode : int {
    HTCLIENT = 1,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// Hit code for the point (x, y) in client coordinates of a window of w x h
// pixels: the 10-pixel corner squares resize diagonally, the edges between
// them resize one way, everything else is HTCLIENT.
int FrameHitTest(int x, int y, int w, int h);

// The edges QWindow::startSystemResize needs for a hit code; none for
// HTCLIENT and unknown codes.
Qt::Edges HitCodeEdges(int hitCode);
