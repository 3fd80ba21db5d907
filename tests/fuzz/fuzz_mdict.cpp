// MDict files: the input is an .mdx, optionally followed by "\n--\n" and
// the .mdd beside it. Any bytes open with a reason or give their headwords
// and articles (or a reason each) as valid UTF-8, never a crash, a hang or
// unbounded memory.
#include "enginelibs/userdict/Reader.h"
#include "tests/fuzz/UserdictFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view mdx = fuzz::TakePart(rest);
    const std::string path = fuzz::WriteScratch("f.mdx", mdx);
    fuzz::WriteScratch("f.mdd", rest);
    std::string error;
    auto reader = pellora::userdict::OpenMdict(path, &error);
    if (!reader) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        return 0;
    }
    fuzz::Exercise(*reader, false);
    return 0;
}
