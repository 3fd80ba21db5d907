// A dictd database from any bytes: the input's parts (split at "\n--\n") are
// a line of flags ("dz" for .dict.dz), the .index and the .dict. Opened,
// indexed, looked up and read: every offset and compressed chunk must stay
// within bounds.
#include "enginelibs/userdict/Reader.h"
#include "tests/fuzz/FuzzUserDict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view flags = fuzz::TakePart(rest);
    const std::string_view index = fuzz::TakePart(rest), dict = rest;
    const bool dz = flags.find("dz") != std::string_view::npos;
    const std::string dir = fuzz::ScratchDir() + "/";
    for (const char *stale : {"d.dict", "d.dict.dz"}) std::remove((dir + stale).c_str());
    const std::string indexPath = fuzz::WriteScratch("d.index", index);
    fuzz::WriteScratch(dz ? "d.dict.dz" : "d.dict", dict);
    std::string error;
    auto r = pellora::userdict::OpenDictd(indexPath, &error);
    if (!r) {
        FUZZ_CHECK(!error.empty(), "a refused file names its reason");
        return 0;
    }
    fuzz::ExerciseReader(*r);
    return 0;
}
