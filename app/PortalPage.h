// What the portal browser shows when the portal's page cannot be loaded: a
// page of the program's own, in Chinese, saying why and offering a retry,
// in place of the browser engine's English one.
#pragma once

#include <QString>

// Why the page could not be loaded, for the user: `http` when `code` is the
// server's HTTP status, otherwise the network's error code (negative).
QString PortalFailureReason(bool http, int code);

// The statement that puts the page in place of the loaded document (the
// engine's error page, or the server's page for an HTTP error); `url` is the
// page that failed, which the retry loads again.
QString PortalErrorScript(const QString &url, const QString &reason);

// The status while the portal panel is in front and its page cannot be
// shown; short, to fit the status label where it stands.
inline const QString PortalUnreachableStatus = QStringLiteral("页面无法打开");
