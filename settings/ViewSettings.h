// How the program's browsers show their pages, section [view] of the
// settings file: each browser's zoom, kept as a whole percentage. Read and
// written on their own, one key per save; nothing else in the file changes.
#pragma once

#include <QString>

inline constexpr int DefaultZoomPercent = 100;
inline constexpr int MinZoomPercent = 25;
inline constexpr int MaxZoomPercent = 500;

// The zoom stored under `key`; 100 for a missing file, key or a value that is
// no number, and a value out of range is brought into range.
int ReadZoomPercent(const QString &fileName, const QString &key);
// Throws EFileError naming the file when it cannot be written; the file is
// then unchanged.
void WriteZoomPercent(const QString &fileName, const QString &key, int percent);
