// The page every browser of the program uses, and the profile they share.
#pragma once

#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

// A page that never opens another browser window (Ctrl+N, target=_blank,
// window.open) and, when silent, shows no script dialogs.
class TBrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    TBrowserPage(bool silent, QWebEngineProfile *profile, QObject *parent);

    // The profile all browsers of the program share: off the record, with
    // what the pages do not use switched off.
    static QWebEngineProfile *SharedProfile();

    // See IEngineView::SetLinkHandler.
    void SetLinkHandler(std::function<bool(const QUrl &url)> handler) { FLinkHandler = std::move(handler); }

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    bool FSilent;
    std::function<bool(const QUrl &url)> FLinkHandler;
};
