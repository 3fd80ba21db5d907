// DSL files: the input is the .dsl (a dictzip .dsl.dz when it starts as
// gzip does), optionally followed by "\n--\n" and its .files.zip. Any bytes
// open with a reason or give their headwords and articles as valid UTF-8 in
// which all text is escaped, never a crash, a hang or unbounded memory.
#include "enginelibs/userdict/Reader.h"
#include "tests/fuzz/UserdictFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view dsl = fuzz::TakePart(rest);
    const bool packed = dsl.size() >= 2 && dsl[0] == '\x1f' && dsl[1] == '\x8b';
    const std::string path = fuzz::WriteScratch(packed ? "f.dsl.dz" : "f.dsl", dsl);
    ::unlink((fuzz::ScratchDir() + (packed ? "/f.dsl" : "/f.dsl.dz")).c_str());
    fuzz::WriteScratch("f.dsl.files.zip", rest);
    std::string error;
    auto reader = pellora::userdict::OpenDsl(path, &error);
    if (!reader) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }
    fuzz::Exercise(*reader, true);
    return 0;
}
