/*
 * Rewrites the links of an HTML article into the program's own addresses, and later answers those
 * addresses with file bytes. RichBody does the first half, DictionaryResource the second, and a
 * registry behind one mutex joins them: a key finds nothing until PublishDictionary has stored it.
 * The registry holds weak references, so a request succeeds only while some other owner keeps the
 * dictionary alive. RichBody writes paths percent-encoded and DictionaryResource takes them
 * decoded, so the decoding belongs to the caller in between. Both halves check the path, since a
 * request need not come from an address RichBody wrote.
 */
#include "enginelibs/dict/UserDictResources.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "enginelibs/userdict/Catalog.h"
#include "enginelibs/userdict/Common.h"
#include "enginelibs/userdict/Sanitize.h"

namespace pellora::dict {
namespace {

using userdict::AddressKind;

struct Published {
    std::mutex Mu;
    // The transparent std::less<> lets DictionaryResource search with a string_view without
    // building a std::string.
    std::map<std::string, std::weak_ptr<userdict::Dictionary>, std::less<>> ByKey;
};

Published &Registry() {
    static Published r;
    return r;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it stays as it is, so "100%" and "%zz" come back unchanged,
// while "%41" gives "A".
std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 && (lo = HexValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Everything but unreserved characters (and "/" where `slashes`) escaped.
std::string PercentEncode(std::string_view s, bool slashes) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: 0xC3 gives the digits 12 and 3, hence "%C3", where a negative
    // char would index outside the hex table.
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || (slashes && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The file an article's relative address names: without its query and
// fragment, decoded, "/"-separated, without leading slashes or "./" parts.
std::string FileOfAddress(std::string_view address) {
    // Cut before decoding, so an encoded "#" stays part of the name: "a%23b.png#top" gives
    // "a#b.png".
    address = address.substr(0, address.find_first_of("?#"));
    std::string name = PercentDecode(address);
    for (char &c : name)
        if (c == '\\') c = '/';
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part = std::string_view(name).substr(start, end - start);
        // ".." is kept on purpose; resolving or dropping it here would hide it from
        // EscapesTheDictionary, which refuses the whole path.
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

// The word of an entry:// or bword:// link ("#place" for a place in the
// article itself; a place after a word is left out: the word is looked up).
std::string WordOfEntryLink(std::string_view link) {
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the whole link is taken.
    std::string_view rest = link.substr(link.find(':') + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() != '#') rest = rest.substr(0, rest.find('#'));
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return PercentDecode(rest);
}

// Only a whole ".." part counts, so "a..b/c" passes and "a/../c" does not. Both slashes separate
// parts, whether or not the caller has normalised them.
bool EscapesTheDictionary(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool IsStyleSheet(std::string_view path) {
    if (path.size() < 4) return false;
    std::string tail(path.substr(path.size() - 4));
    for (char &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".css";
}

}  // namespace

std::string DictionaryKey(const userdict::Dictionary &d) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : d.Info().Path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static const char *hex = "0123456789abcdef";
    std::string key = "d";
    // Goes from the top four bits to the lowest, keeping leading zeros, so the key always has 17
    // characters.
    for (int shift = 60; shift >= 0; shift -= 4) key += hex[(h >> shift) & 15];
    return key;
}

void PublishDictionary(const std::string &key, const std::shared_ptr<userdict::Dictionary> &d) {
    Published &r = Registry();
    std::lock_guard lock(r.Mu);
    // Entries of destroyed dictionaries are dropped here, at the next publication; until then they
    // stay in the map and fail to lock.
    for (auto it = r.ByKey.begin(); it != r.ByKey.end();) it = it->second.expired() ? r.ByKey.erase(it) : std::next(it);
    r.ByKey[key] = d;
}

std::string RichBody(std::string_view html, const std::string &key) {
    const std::string files = std::string(kResourceScheme) + "://" + key + "/";
    const std::string entries = std::string(kResourceScheme) + "://" + kEntryHost + "/";
    return userdict::SanitizeHtml(html, [&](AddressKind kind, std::string_view address) -> std::string {
        if (kind == AddressKind::Entry) {
            const std::string word = WordOfEntryLink(address);
            if (word.empty()) return {};
            // A place in the same article stays a bare fragment, without scheme or host.
            if (word.front() == '#') return PercentEncode(word.substr(1), false).insert(0, "#");
            // A slash within a word is escaped, so "and/or" becomes "and%2For" and remains one
            // path segment.
            return entries + PercentEncode(word, false);
        }
        const std::string file = FileOfAddress(address);
        if (file.empty() || EscapesTheDictionary(file)) return {};
        return files + PercentEncode(file, true);
    });
}

std::optional<std::string> DictionaryResource(std::string_view key, std::string_view path, std::size_t limit) {
    // Declared outside the locked block: this strong reference keeps the dictionary alive while
    // its file is read, after the mutex has been released for other requests.
    std::shared_ptr<userdict::Dictionary> d;
    {
        Published &r = Registry();
        std::lock_guard lock(r.Mu);
        auto it = r.ByKey.find(key);
        if (it == r.ByKey.end()) return std::nullopt;
        d = it->second.lock();
    }
    if (!d) return std::nullopt;
    std::string name(path);
    for (char &c : name)
        if (c == '\\') c = '/';
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    // Must come after the slashes are normalised and before either read below, as the second one
    // joins the name to a real directory.
    if (EscapesTheDictionary(name)) return std::nullopt;
    auto data = d->GetReader().Resource(name);
    // MDict dictionaries often keep their style sheet and pictures beside
    // the .mdx rather than in an .mdd.
    if (!data && d->Info().Format == "MDict") {
        const std::string &file = d->Info().Path;
        const auto slash = file.rfind('/');
        data = userdict::ReadResource(slash == std::string::npos ? "." : file.substr(0, slash), name, limit);
    }
    // The reader's Resource call is not given the limit, so its result is measured here; a file of
    // exactly `limit` bytes still passes.
    if (!data || data->size() > limit) return std::nullopt;
    if (IsStyleSheet(name)) return userdict::SanitizeCss(*data);
    return data;
}

}  // namespace pellora::dict

extern "C" __attribute__((visibility("default"))) int PelloraDictResource(const char *key, const char *path,
                                                                          size_t limit, TPelloraResourceSink sink,
                                                                          void *context) {
    if (!key || !path || !sink) return 0;
    try {
        auto data = pellora::dict::DictionaryResource(key, path, std::min(limit, pellora::dict::kMaxServedResource));
        if (!data) return 0;
        // The bytes belong to the local `data` and are gone once this function returns, so a sink
        // that needs them longer has to copy them.
        sink(context, data->data(), data->size());
        return 1;
    } catch (...) {
        return 0;  // nothing crosses the C boundary
    }
}
