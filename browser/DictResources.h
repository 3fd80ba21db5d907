// The files of the user's dictionaries in result pages: the program's own
// scheme (pellora-dict://, see enginelibs/dict/UserDictResources.h) served
// from the dictionary library, and what a click on one of its links does.
#pragma once

#include <QString>

class QUrl;
class QWebEngineProfile;

// Before the browser engine starts: makes the scheme known to it.
void RegisterDictResourceScheme();
// Serves the scheme to the pages of `profile`.
void InstallDictResourceHandler(QWebEngineProfile *profile);

bool IsDictResourceUrl(const QUrl &url);
// A link to another entry: pellora-dict://entry/<word>.
bool IsDictEntryLink(const QUrl &url);
// A dictionary's sound (by the file's extension).
bool IsDictSound(const QUrl &url);
// The statement that plays the sound at `url` in the page (one at a time).
QString PlaySoundScript(const QUrl &url);
