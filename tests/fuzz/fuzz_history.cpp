// The history file: any bytes decode without a crash, into entries without a
// line break or NUL, and the entries written back read back the same.
#include <QByteArray>
#include <QStringList>

#include "app/History.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList entries = DecodeHistory(bytes);
    for (const QString &e : entries)
        FUZZ_CHECK(!e.contains(u'\r') && !e.contains(u'\n') && !e.contains(QChar(0)), e.toStdString());
    const QByteArray written = EncodeHistory(entries);
    FUZZ_CHECK(written.startsWith("\xFF\xFE"), "history written without its mark");
    FUZZ_CHECK(DecodeHistory(written) == entries, "history does not read back as written");
    return 0;
}
