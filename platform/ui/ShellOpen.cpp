/*
 * Parses the text as a QUrl and returns what QDesktopServices reports.
 */
#include "platform/ui/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenUrl(const QString &url) { return QDesktopServices::openUrl(QUrl(url)); }
