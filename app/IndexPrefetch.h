// Reading the shipped dictionary indexes ahead of the first lookups.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// Reads the dictionary indexes of `folder` (its *.idx files) into the
// system's page cache, on a thread of its own at low priority, and returns
// at once. A lookup on a machine that has not read them since it started
// would otherwise wait for the disk page by page (the indexes are mapped for
// random access, one page per fault); once they are in the cache the first
// lookups after a start wait for no disk.
//
// Nothing is kept: the pages are the system's cache, clean and given back
// whenever memory is wanted (the files are mapped only for a moment, to ask
// which pages the cache already holds, and never touched). The small
// sections of all files (the sorted keys a lookup searches) come first, the
// large ones after, a piece at a time; only as much as a quarter of the
// memory the system has available is read at all.
void PrefetchIndexes(const QString &folder);

namespace pellora::prefetch {

// One range of one file to read.
struct TRange {
    std::string File;
    std::uint64_t Offset = 0, Size = 0;
};

// The ranges of the indexes in `folder`, in the order they are asked for:
// every section of every file, smallest first, within `budget` bytes in
// all (larger sections that no longer fit are left out). A file that is no
// index (bad magic, a section table out of bounds) is left out.
std::vector<TRange> PlanIndexReads(const std::string &folder, std::uint64_t budget);

}  // namespace pellora::prefetch
