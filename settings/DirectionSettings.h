// Whether a query whose text is plainly in another language than the set
// source runs in that language's direction: [cfg] AutoDirection, on unless
// it is 0. Kept apart from the settings record: read from the file when
// wanted and written at once, and nothing else in the file changes.
#pragma once

#include <QString>

bool ReadAutoDirection(const QString &fileName);
// Throws EFileError naming the file when it cannot be written; the file is
// then unchanged.
void WriteAutoDirection(const QString &fileName, bool on);

// Whether the query box offers a list of words while the user types in the
// dictionary mode: [cfg] SuggestList, on unless it is 0. Read the same way.
bool ReadSuggestList(const QString &fileName);
