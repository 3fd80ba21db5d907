// The words a user types and what is read about them from outside: MeCab's
// output (from a library and a dictionary on the system), Korean forms,
// wildcard patterns and typo distances.
#include <string>
#include <string_view>

#include "enginelibs/data/KoreanForms.h"
#include "enginelibs/data/Mecab.h"
#include "enginelibs/kit/Typo.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (const auto &m : pellora::data::ParseMecabOutput(text)) {
        FUZZ_CHECK(!m.Surface.empty(), "a morpheme without its text");
        FUZZ_CHECK(!m.Base.empty(), "a morpheme without a dictionary form");
    }
    (void)pellora::data::JapaneseFormName(text);
    for (const auto &f : pellora::data::KoreanForms(text)) {
        FUZZ_CHECK(!f.Stem.empty() && f.Stem.size() < text.size(), "a stem that is no part of the word");
        FUZZ_CHECK(text.starts_with(f.Stem), "a stem that does not begin the word");
    }
    // Split the input into a pattern and a word at its first newline.
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) {
        const std::string_view a = text.substr(0, nl), b = text.substr(nl + 1);
        (void)pellora::kit::WildcardMatch(a, b);
        if (a.size() < 64 && b.size() < 64) {
            const double d = pellora::kit::TypoDistance(a, b, 100);
            FUZZ_CHECK(d >= 0 && d <= double(a.size() + b.size()), "a distance out of range");
            FUZZ_CHECK((d == 0) == (a == b), "distance zero for different words");
        }
    }
    return 0;
}
