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

void CheckSheet(const std::string &sheet, const std::string &out) {
    for (std::size_t at = sheet.find("url(\""); at != std::string::npos; at = sheet.find("url(\"", at + 1)) {
        const std::size_t from = at + 5, end = sheet.find("\")", from);
        FUZZ_CHECK(end != std::string::npos, out);
        CheckAddress(sheet.substr(from, end - from), out);
    }
}

void CheckTag(const std::string &tag, const std::string &out) {
    // <name attr="value" attr="value"> or with " />": values hold no quote.
    std::size_t at = tag.find_first_of(" >");
    while (at != std::string::npos && at < tag.size() && tag[at] == ' ') {
        const std::size_t eq = tag.find("=\"", at);
        if (eq == std::string::npos) break;  // " />"
        const std::string name = tag.substr(at + 1, eq - at - 1);
        const std::size_t end = tag.find('"', eq + 2);
        FUZZ_CHECK(end != std::string::npos, out);
        std::string value = tag.substr(eq + 2, end - eq - 2);
        for (const auto &[ref, c] : {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"},
                                     {"&amp;", "&"}})
            for (std::size_t p; (p = value.find(ref)) != std::string::npos;) value.replace(p, std::string(ref).size(), c);
        if (name == "href" || name == "src" || name == "cite") CheckAddress(value, out);
        if (name == "style") CheckSheet(value, out);
        at = end + 1;
    }
}

// Each tag of the markup: text holds no "<" (it is written "&lt;"), and no
// attribute value holds a ">".
void CheckMarkup(const std::string &part, const std::string &out) {
    for (std::size_t lt = part.find('<'); lt != std::string::npos; lt = part.find('<', lt + 1)) {
        const std::size_t gt = part.find('>', lt);
        FUZZ_CHECK(gt != std::string::npos, out);
        CheckTag(part.substr(lt, gt - lt + 1), out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string out =
        pellora::dict::RichBody(std::string_view(reinterpret_cast<const char *>(data), size), kKey);
    // The sanitiser writes every style element as "<style>" and its sheet
    // holds no "<" (fuzz_sanitize checks both).
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t open = out.find("<style>", at);
        CheckMarkup(out.substr(at, open == std::string::npos ? std::string::npos : open - at), out);
        if (open == std::string::npos) break;
        const std::size_t close = out.find("</style>", open);
        FUZZ_CHECK(close != std::string::npos, out);
        CheckSheet(out.substr(open + 7, close - open - 7), out);
        at = close + 8;
    }
    return 0;
}
