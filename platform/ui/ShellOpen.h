// Opening web pages in the user's browser.
#pragma once

#include <QString>

// Hands url to the desktop's handler for its scheme. The text goes over as
// a URL, never through a shell, so nothing in it is run as a command.
bool OpenUrl(const QString &url);
