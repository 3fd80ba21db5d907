// A user's dictionary article as the result page gets it: whatever comes in,
// every address that goes out names a place in the article itself, another
// entry, or a file of this dictionary in the program's own scheme, and no
// file address climbs out of the dictionary.
#include <cctype>
#include <string>

#include "enginelibs/dict/UserDictResources.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const std::string kKey = "d0123456789abcdef";

std::string Decoded(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void CheckAddress(const std::string &value, const std::string &out) {
    if (value.empty() || value[0] == '#') return;
    const std::string entry = "pellora-dict://entry/", file = "pellora-dict://" + kKey + "/";
    if (value.rfind(entry, 0) == 0) {
        FUZZ_CHECK(value.size() > entry.size(), out);
        FUZZ_CHECK(value.find_first_of("/?#\"<> ", entry.size()) == std::string::npos, out);
        return;
    }
    FUZZ_CHECK(value.rfind(file, 0) == 0, out);
    const std::string path = Decoded(value.substr(file.size()));
    FUZZ_CHECK(!path.empty() && path[0] != '/', out);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        FUZZ_CHECK(path.substr(start, end - start) != "..", out);
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string out =
        pellora::dict::RichBody(std::string_view(reinterpret_cast<const char *>(data), size), kKey);
    // Attribute addresses as the sanitiser writes them: name="value".
    for (const char *attr : {" href=\"", " src=\"", " cite=\""}) {
        for (std::size_t at = out.find(attr); at != std::string::npos; at = out.find(attr, at + 1)) {
            const std::size_t from = at + std::string(attr).size(), end = out.find('"', from);
            FUZZ_CHECK(end != std::string::npos, out);
            std::string value = out.substr(from, end - from);
            for (const auto &[ref, c] : {std::pair{"&amp;", "&"}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}})
                for (std::size_t p; (p = value.find(ref)) != std::string::npos;) value.replace(p, std::string(ref).size(), c);
            CheckAddress(value, out);
        }
    }
    // Addresses of style sheets: url("value").
    for (std::size_t at = out.find("url(&quot;"); at != std::string::npos; at = out.find("url(&quot;", at + 1)) {
        const std::size_t from = at + 10, end = out.find("&quot;)", from);
        FUZZ_CHECK(end != std::string::npos, out);
        CheckAddress(out.substr(from, end - from), out);
    }
    for (std::size_t at = out.find("url(\""); at != std::string::npos; at = out.find("url(\"", at + 1)) {
        const std::size_t from = at + 5, end = out.find("\")", from);
        FUZZ_CHECK(end != std::string::npos, out);
        CheckAddress(out.substr(from, end - from), out);
    }
    return 0;
}
