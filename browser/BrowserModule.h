// The browser module, libPelloraBrowser.so: everything that uses the browser
// engine (Qt WebEngine) lives in it, so that the program does not load and
// relocate the engine's libraries before its window is on screen. The
// program opens it from its own folder when the first browser view is
// wanted (TBrowser, app/Browser.h) and reaches it through one C export.
//
// This header is shared by both sides and names no engine type.
#pragma once

#include <functional>

class QObject;
class QString;
class QUrl;
class QWidget;

namespace pellora::browser {

// Raised whenever this interface changes; a module of another version is
// not used.
inline constexpr int ModuleVersion = 4;
inline constexpr char ModuleFileName[] = "libPelloraBrowser.so";
inline constexpr char CreateViewExport[] = "PelloraBrowserCreateView";
inline constexpr char WarmUpExport[] = "PelloraBrowserWarmUp";

struct TViewOptions {
    bool Silent = false;  // no script dialogs
    bool ScrollBars = true;
    const char *ObjectName = "";  // of the view widget
    // Draw in software rather than through OpenGL. The first view made in a
    // process decides for all: the engine starts with it.
    bool Software = false;
};

// One engine view (a QWebEngineView with its page). It is a child widget of
// the parent it was made for and goes with it; never deleted through this
// interface.
class IEngineView {
public:
    // The view widget and its page (a QWebEngineView and a QWebEnginePage).
    virtual QWidget *Widget() = 0;
    virtual QObject *Page() = 0;
    virtual void Load(const QUrl &url) = 0;
    virtual void RunScript(const QString &script) = 0;
    // Called with the outcome of every finished load, while the view lives.
    virtual void SetLoadFinishedHandler(std::function<void(bool ok)> handler) = 0;
    // Called for every load that failed, before its outcome above: the
    // address, whether the code is an HTTP status (400 and up) rather than
    // the network's own error (a negative number, as -105 for a host name
    // that cannot be resolved), and the engine's text for it.
    virtual void SetLoadFailedHandler(
        std::function<void(const QUrl &url, bool http, int code, const QString &text)> handler) = 0;
    // Asked for every link the user follows in a page: true when the
    // handler took it, and the page stays; false lets the page follow it.
    virtual void SetLinkHandler(std::function<bool(const QUrl &url)> handler) = 0;

protected:
    ~IEngineView() = default;
};

// The export: makes a view inside `parent`, or returns null when `version`
// is not the module's.
using TCreateViewProc = IEngineView *(*)(int version, QWidget *parent, const TViewOptions *options);

// The export that loads `url` once in a page of its own that no view shows,
// so that the engine's first load of a page like it (its renderer's code,
// style and script paths, the file loader) is done before the user waits
// for one. The page goes when its load has finished, or when `cancel` (an
// object of the program's, may be null) is destroyed first; `cancel` goes
// with the page (deleted later), which tells the program that the warm-up
// is over; at once when there is no warm-up (another version, no url).
using TWarmUpProc = void (*)(int version, const QUrl *url, QObject *cancel);

}  // namespace pellora::browser
