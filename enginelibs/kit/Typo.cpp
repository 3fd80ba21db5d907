/*
 * Holds two independent ways of matching a typed word. The first fills an edit-distance table row
 * by row, taking the price of a step from small cost functions that know vowels, the keyboard and
 * similar sounds. The second walks a wildcard pattern and a text side by side, returning to the
 * latest star on a mismatch. Nothing is allocated or kept between calls.
 */
#include "enginelibs/kit/Typo.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pellora::kit {

namespace {

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

// Keys that touch each other on a QWERTY keyboard.
bool KeyboardNeighbours(char a, char b) {
    // The position in a string is the key's column, which the neighbour test below does its
    // arithmetic on; characters outside these rows have no neighbours.
    static constexpr std::string_view rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    auto where = [](char c, int &row, int &col) {
        for (int r = 0; r < 3; ++r)
            if (auto p = rows[r].find(c); p != std::string_view::npos) {
                row = r;
                col = int(p);
                return true;
            }
        return false;
    };
    int ra, ca, rb, cb;
    if (!where(a, ra, ca) || !where(b, rb, cb)) return false;
    if (ra == rb) return std::abs(ca - cb) == 1;
    if (std::abs(ra - rb) != 1) return false;
    // Each row sits half a key to the right of the one above it.
    const int upperCol = ra < rb ? ca : cb, lowerCol = ra < rb ? cb : ca;
    // Example: 's' is in column 1, so the keys touching it above are columns 1 and 2, 'w' and 'e'.
    return upperCol == lowerCol || upperCol == lowerCol + 1;
}

double Substitution(char a, char b) {
    if (a == b) return 0;
    if (IsVowel(a) && IsVowel(b)) return 0.6;
    if (KeyboardNeighbours(a, b)) return 0.6;
    // Letters that sound alike: "neccessary", "definite"/"definate".
    auto pair = [&](char x, char y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair('c', 's') || pair('c', 'k') || pair('s', 'z')) return 0.7;
    return 1;
}

// Inserting or leaving out s[i]: cheap when it doubles its neighbour.
double Indel(std::string_view s, std::size_t i) {
    // Looks at both sides, so either letter of a pair is cheap: going from "neccessary" to
    // "necessary" costs 0.35.
    if ((i > 0 && s[i - 1] == s[i]) || (i + 1 < s.size() && s[i + 1] == s[i])) return 0.35;
    if (IsVowel(s[i])) return 0.8;
    return 1;
}

}  // namespace

double TypoDistance(std::string_view a, std::string_view b, double cutoff) {
    const std::size_t n = a.size(), m = b.size();
    // Words are short: rows on the stack, and anything longer is far.
    constexpr std::size_t kLongest = 63;
    // The rows below hold 64 entries, so this check also keeps the indexes in range. Unequal long
    // words get a value above the cutoff.
    if (n > kLongest || m > kLongest) return a == b ? 0 : cutoff + double(std::max(n, m));
    // Three rows: the one before the previous serves transpositions.
    std::array<double, kLongest + 1> rows[3];
    // prev[j] and cur[j] hold the cost of turning the first i - 1 and the first i letters of a
    // into the first j letters of b. prev2 has no contents until the second round, which is why it
    // is read only when i > 1.
    double *prev2 = rows[0].data(), *prev = rows[1].data(), *cur = rows[2].data();
    prev[0] = 0;
    for (std::size_t j = 1; j <= m; ++j) prev[j] = prev[j - 1] + Indel(b, j - 1);
    for (std::size_t i = 1; i <= n; ++i) {
        cur[0] = prev[0] + Indel(a, i - 1);
        double rowMin = cur[0];
        for (std::size_t j = 1; j <= m; ++j) {
            double d = std::min({prev[j] + Indel(a, i - 1), cur[j - 1] + Indel(b, j - 1),
                                 prev[j - 1] + Substitution(a[i - 1], b[j - 1])});
            // Two letters typed in the wrong order: "teh" for "the" costs 0.5, and "recieve" for
            // "receive" 0.3 through the ie case. Equal letters are excluded, since swapping them
            // changes nothing.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && a[i - 1] != a[i - 2]) {
                const bool ie = (a[i - 2] == 'i' && a[i - 1] == 'e') || (a[i - 2] == 'e' && a[i - 1] == 'i');
                d = std::min(d, prev2[j - 2] + (ie ? 0.3 : 0.5));
            }
            cur[j] = d;
            rowMin = std::min(rowMin, d);
        }
        if (rowMin > cutoff) return rowMin;
        // Rotates the pointers rather than copying rows: the oldest row becomes the next cur and
        // is overwritten. After the last round the finished row is therefore in prev.
        std::swap(prev2, prev);
        std::swap(prev, cur);
    }
    return prev[m];
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::string_view WildcardPrefix(std::string_view pattern) {
    // Without a wildcard the search gives npos, and the minimum turns that into the whole pattern.
    return pattern.substr(0, std::min(pattern.size(), pattern.find_first_of("*?")));
}

bool WildcardMatch(std::string_view p, std::string_view t) {
    // Iterative matching with one backtrack point for the last star: linear
    // in practice, never exponential.
    auto next = [](std::string_view s, std::size_t i) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    std::size_t pi = 0, ti = 0, starP = std::string_view::npos, starT = 0;
    while (ti < t.size()) {
        // Tested before the literal comparison, so a '*' in the pattern stays a wildcard even
        // where the text has a '*' too.
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starT = ti;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            ti = next(t, ti);
        } else if (pi < p.size() && p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else if (starP != std::string_view::npos) {
            // The star takes one more whole character and the pattern resumes behind it. With
            // "c*t" and "cart" it takes "a", then "ar", and then 't' matches.
            pi = starP + 1;
            starT = next(t, starT);
            ti = starT;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace pellora::kit
