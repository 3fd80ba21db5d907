// A StarDict dictionary from any bytes: the input's parts (split at "\n--\n")
// are a line of flags ("dz" for .dict.dz, "gz" for .idx.gz), the .ifo, the
// .idx, the .dict and the .syn. Opened, indexed, looked up and read: every
// offset, count and compressed chunk must stay within bounds.
#include "enginelibs/userdict/Reader.h"
#include "tests/fuzz/FuzzUserDict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view flags = fuzz::TakePart(rest);
    const std::string_view ifo = fuzz::TakePart(rest), idx = fuzz::TakePart(rest), dict = fuzz::TakePart(rest);
    const std::string_view syn = rest;
    const bool dz = flags.find("dz") != std::string_view::npos, gz = flags.find("gz") != std::string_view::npos;
    const std::string dir = fuzz::ScratchDir() + "/";
    for (const char *stale : {"d.idx", "d.idx.gz", "d.dict", "d.dict.dz", "d.syn"}) std::remove((dir + stale).c_str());
    const std::string ifoPath = fuzz::WriteScratch("d.ifo", ifo);
    fuzz::WriteScratch(gz ? "d.idx.gz" : "d.idx", idx);
    fuzz::WriteScratch(dz ? "d.dict.dz" : "d.dict", dict);
    if (!syn.empty()) fuzz::WriteScratch("d.syn", syn);
    std::string error;
    auto r = pellora::userdict::OpenStarDict(ifoPath, &error);
    if (!r) {
        FUZZ_CHECK(!error.empty(), "a refused file names its reason");
        return 0;
    }
    fuzz::ExerciseReader(*r);
    return 0;
}
