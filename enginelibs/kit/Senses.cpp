/*
 * Cuts a joined dictionary entry into senses and reduces a sense to the words that matter, for
 * matching or for a short rendering. Both reductions start from the same removal of bracketed
 * remarks; matching then lowers the case and drops a lead word, while rendering picks the first
 * usable sense and cuts it at a comma or semicolon. The functions share no state.
 */
#include "enginelibs/kit/Senses.h"

#include "enginelibs/kit/Utf.h"

namespace pellora::kit {

// A ')' with no open '(' is kept as text, while a '(' that is never closed swallows the rest of
// the sense.
std::string StripParens(std::string_view sense) {
    std::string out;
    int depth = 0;
    for (char c : sense) {
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            // Removing a remark leaves the blanks on both sides of it: "run (fast) away" would
            // keep two without this test.
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string NormalizeSense(std::string_view sense) {
    // Remarks go first, so that one in front can't hide the lead word: "(coll.) to run" gives
    // "run".
    std::string s = AsciiLower(StripParens(sense));
    for (std::string_view lead : {"to ", "a ", "an ", "the "}) {
        if (s.size() > lead.size() && s.compare(0, lead.size(), lead) == 0) {
            s.erase(0, lead.size());
            // One lead word at most is dropped: "to a degree" gives "a degree".
            break;
        }
    }
    return s;
}

bool IsReferenceSense(std::string_view sense) {
    auto starts = [&](std::string_view p) { return sense.substr(0, p.size()) == p; };
    return starts("CL:") || starts("see ") || starts("see also") || starts("also written") ||
           sense.find("variant of ") != std::string_view::npos || starts("used in ") || starts("abbr. for ");
}

std::string RenderingSense(const std::vector<std::string> &senses) {
    for (const auto &s : senses) {
        // The last test skips a sense whose first ')' is also its final character, a remark and
        // nothing else. "(literary) king, ruler" gets past it and ends as "king".
        if (IsReferenceSense(s) || s.rfind("surname ", 0) == 0 || (s.rfind("(", 0) == 0 && s.find(')') + 1 == s.size()))
            continue;
        std::string r = StripParens(s);
        // "Beijing, capital of ..." renders as "Beijing".
        if (auto cut = r.find_first_of(",;"); cut != std::string::npos && cut > 0) r.resize(cut);
        if (!r.empty()) return r;
    }
    return {};
}

std::vector<std::string> SplitSenses(std::string_view joined) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= joined.size()) {
        std::size_t slash = joined.find('/', i);
        if (slash == std::string_view::npos) slash = joined.size();
        // Slashes at the ends or side by side yield no empty senses: "/run/flee/" gives "run" and
        // "flee".
        if (slash > i) out.emplace_back(joined.substr(i, slash - i));
        i = slash + 1;
    }
    return out;
}

bool ContainsWords(const std::vector<std::string> &text, const std::vector<std::string> &words) {
    if (words.empty() || words.size() > text.size()) return false;
    for (std::size_t i = 0; i + words.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < words.size() && text[i + k] == words[k]) ++k;
        if (k == words.size()) return true;
    }
    return false;
}

std::string NumberedSense(std::size_t index, std::string_view sense) {
    return std::to_string(index + 1) + ". " + std::string(sense);
}

}  // namespace pellora::kit
