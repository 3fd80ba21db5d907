// What the read-ahead of the dictionary indexes asks the system for: every
// section of every index, smallest first, within a budget; other files and
// damaged indexes left alone.
#include "app/IndexPrefetch.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <tuple>

#include "enginelibs/kit/IndexFormat.h"

namespace {

using pellora::prefetch::PlanIndexReads;
using pellora::prefetch::TRange;

struct TSection {
    std::uint64_t Size;
    std::uint64_t OffsetBeyond = 0;  // > 0: the table claims this much past the file's end
};

// Writes an index file whose sections have the given sizes, laid out one
// after the other (8-byte aligned); returns the offsets of the sections.
std::vector<std::uint64_t> WriteIndex(const QString &path, const std::vector<TSection> &sections,
                                      const char *magic = pellora::idx::kMagic) {
    using namespace pellora::idx;
    Header h{};
    std::memcpy(h.Magic, magic, sizeof h.Magic);
    h.Version = kVersion;
    h.SectionCount = std::uint32_t(sections.size());
    std::uint64_t at = sizeof h + sections.size() * sizeof(Section);
    std::vector<Section> table;
    std::vector<std::uint64_t> offsets;
    for (const TSection &s : sections) {
        table.push_back({FourCC("SECT"), 0, at, s.Size + s.OffsetBeyond});
        offsets.push_back(at);
        at += (s.Size + 7) / 8 * 8;
    }
    h.FileSize = at;
    QByteArray bytes(reinterpret_cast<const char *>(&h), sizeof h);
    bytes.append(reinterpret_cast<const char *>(table.data()), qsizetype(table.size() * sizeof(Section)));
    bytes.append(QByteArray(qsizetype(at - bytes.size()), 'x'));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return offsets;
}

std::tuple<std::string, std::uint64_t, std::uint64_t> Key(const TRange &r) { return {r.File, r.Offset, r.Size}; }

TEST(IndexPrefetchTest, AsksForEverySectionOfEveryIndexSmallestFirst) {
    QTemporaryDir dir;
    const std::string a = dir.filePath("a.idx").toStdString(), b = dir.filePath("b.idx").toStdString();
    const auto offA = WriteIndex(QString::fromStdString(a), {{5000}, {40}});
    const auto offB = WriteIndex(QString::fromStdString(b), {{900}});
    // Left alone: a file that is no index, one whose table points past its
    // end, and files of other names.
    WriteIndex(dir.filePath("other.idx"), {{100}}, "NOTANIDX");
    WriteIndex(dir.filePath("damaged.idx"), {{100}, {200, 4096}});
    WriteIndex(dir.filePath("a.idx.bak"), {{100}});
    QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);

    const std::uint64_t tableA = sizeof(pellora::idx::Header) + 2 * sizeof(pellora::idx::Section);
    const std::uint64_t tableB = sizeof(pellora::idx::Header) + 1 * sizeof(pellora::idx::Section);
    const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> want{
        {a, offA[1], 40}, {b, 0, tableB}, {a, 0, tableA}, {b, offB[0], 900}, {a, offA[0], 5000}};
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> got;
    for (const TRange &r : PlanIndexReads(dir.path().toStdString(), std::uint64_t(1) << 30)) got.push_back(Key(r));
    EXPECT_EQ(got, want);

    // Within a budget: the largest sections that no longer fit are left out.
    got.clear();
    for (const TRange &r : PlanIndexReads(dir.path().toStdString(), 40 + tableB + tableA + 900))
        got.push_back(Key(r));
    EXPECT_EQ(got, std::vector(want.begin(), want.end() - 1));
    EXPECT_TRUE(PlanIndexReads(dir.path().toStdString(), 39).empty());

    // No folder, nothing to read.
    EXPECT_TRUE(PlanIndexReads(dir.filePath("missing").toStdString(), std::uint64_t(1) << 30).empty());
}

}  // namespace
