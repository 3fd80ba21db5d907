// A DICT server's responses (status lines, dot-stuffed text bodies), in
// whatever pieces the network hands them over: the first byte chooses where
// the stream is cut, and the responses read must not depend on the cuts.
// The definitions read become a document's items.
#include "enginelibs/dict/DictServer.h"
#include "tests/fuzz/FuzzSupport.h"

using pellora::dict::DictResponse;
using pellora::dict::DictResponseReader;

namespace {

std::vector<DictResponse> ReadAll(DictResponseReader &r) {
    std::vector<DictResponse> out;
    while (auto x = r.Next()) out.push_back(std::move(*x));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = data[0] % 13 + 1;
    const std::string_view stream(reinterpret_cast<const char *>(data) + 1, size - 1);
    constexpr std::size_t kLimit = 1u << 16;

    DictResponseReader whole(kLimit);
    whole.Feed(stream);
    DictResponseReader cut(kLimit);
    for (std::size_t i = 0; i < stream.size(); i += step) cut.Feed(stream.substr(i, step));

    const auto a = ReadAll(whole), b = ReadAll(cut);
    FUZZ_CHECK(whole.Malformed() == cut.Malformed(), "malformed depends on how the stream was cut");
    FUZZ_CHECK(whole.Overflowed() == cut.Overflowed(), "overflow depends on how the stream was cut");
    // Once the reader stops, the cut one may have handed over fewer responses.
    if (!whole.Stopped()) FUZZ_CHECK(a.size() == b.size(), "responses counted differently");
    std::vector<pellora::dict::DictDefinition> defs;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        FUZZ_CHECK(a[i].Code == b[i].Code && a[i].Line == b[i].Line && a[i].Body == b[i].Body,
                   "a response depends on how the stream was cut");
        FUZZ_CHECK(a[i].Code >= 100 && a[i].Code <= 599, "a code out of range");
        FUZZ_CHECK(a[i].Line.find_first_of("\r\n") == std::string::npos, "a status line with a line break");
        FUZZ_CHECK(a[i].Body.size() <= stream.size(), "more body than bytes");
        if (a[i].Code == 151) defs.push_back({"w", a[i].Line, "", a[i].Body});
    }
    // The items made of them can be written as a document.
    (void)pellora::dict::DictItems(defs).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // And the same bytes as a word to send: quoted into one argument or refused.
    const std::string word(stream.substr(0, 200));
    if (auto q = pellora::dict::DictQuoted(word))
        FUZZ_CHECK(q->find_first_of("\r\n") == std::string::npos, "a quoted word with a line break");
    return 0;
}
