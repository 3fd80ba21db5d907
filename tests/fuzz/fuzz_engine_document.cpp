// Engine result documents as a library might deliver them: each of the three
// adapters parses any text without crashing, and a document either adds one
// entry to the adapter's list or nothing.
#include <QString>

#include "engines/EngineLibrary.h"
#include "engines/uTranslateIntf.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Libraries that answer nothing (StubEngine.cpp), built beside the harness.
    LoadEngineLibraries(QStringLiteral(PELLORA_FUZZ_ENGINES));
    return 0;
}

namespace {

template <class Adapter>
void Parse(const QString &document) {
    Adapter adapter;
    adapter.ParseResult(document);
    const auto list = adapter.Results.Snapshot();
    FUZZ_CHECK(list.size() <= 1, "one document, more than one entry");
    // A second document adds to the list, a clear empties it.
    adapter.ParseResult(document);
    FUZZ_CHECK(adapter.Results.Snapshot().size() == 2 * list.size(), "a document parsed twice");
    adapter.ClearResults();
    FUZZ_CHECK(adapter.Results.Snapshot().isEmpty(), "cleared");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The library hands over UTF-16; the bytes are taken as UTF-8 here (the
    // adapters work on the UTF-8 form), with the first byte picking the adapter.
    if (size == 0) return 0;
    const QString document = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
        case 0:
            Parse<TTextTsIntf>(document);
            break;
        case 1:
            Parse<TDictTsIntf>(document);
            break;
        default:
            Parse<TExamTsIntf>(document);
            break;
    }
    return 0;
}
