// The sanitiser of dictionary HTML: whatever comes in, what goes out has
// no script, frame, object, form or event handler, and no address that
// leaves the dictionary; every tag in it is one the sanitiser wrote.
#include <string>

#include "enginelibs/userdict/Sanitize.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void CheckTag(const std::string &out, std::size_t lt) {
    const std::size_t gt = out.find('>', lt);
    FUZZ_CHECK(gt != std::string::npos, out);
    const std::string tag = Lower(out.substr(lt, gt - lt));
    // Attributes as the sanitiser writes them: name="value", the value escaped.
    std::size_t at = 0;
    while ((at = tag.find("=\"", at)) != std::string::npos) {
        const std::size_t space = tag.rfind(' ', at);
        FUZZ_CHECK(space != std::string::npos, tag);
        const std::string name = tag.substr(space + 1, at - space - 1);
        FUZZ_CHECK(name.rfind("on", 0) != 0, tag);
        const std::size_t end = tag.find('"', at + 2);
        FUZZ_CHECK(end != std::string::npos, tag);
        const std::string value = tag.substr(at + 2, end - at - 2);
        if (name == "href" || name == "src" || name == "cite") {
            const auto colon = value.find(':');
            const auto slash = value.find_first_of("/?#");
            const bool scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
            FUZZ_CHECK(!scheme || value.rfind("entry:", 0) == 0 || value.rfind("bword:", 0) == 0, tag);
            FUZZ_CHECK(value.rfind("//", 0) != 0, tag);
        }
        at = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string out = pellora::userdict::SanitizeHtml(std::string_view(reinterpret_cast<const char *>(data), size));
    const std::string lower = Lower(out);
    for (const char *bad : {"<script", "<iframe", "<object", "<embed", "<form", "<input", "<base", "<meta"})
        FUZZ_CHECK(lower.find(bad) == std::string::npos, out);
    // Every "<" outside a style sheet opens a tag the sanitiser wrote.
    std::size_t i = 0;
    while ((i = out.find('<', i)) != std::string::npos) {
        CheckTag(out, i);
        if (lower.compare(i, 7, "<style>") == 0) {
            const auto end = lower.find("</style>", i);
            FUZZ_CHECK(end != std::string::npos, out);
            const std::string sheet = lower.substr(i + 7, end - i - 7);
            FUZZ_CHECK(sheet.find('<') == std::string::npos, out);
            FUZZ_CHECK(sheet.find("@import") == std::string::npos, out);
            i = end + 1;
            continue;
        }
        ++i;
    }
    (void)pellora::userdict::SanitizeCss(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
