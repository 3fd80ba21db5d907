// The DICT server engine (RFC 2229): asks a DICT server (dictd and the like,
// local or public) for the definitions of a word, one item per definition,
// and, when none is found, for the words its "did you mean" strategy
// matches. Its tab, "DICT", comes after the user's dictionaries
// (UserDictEngines.h). Settings, section [dictserver] of cnfg.ini:
//   Host=dict.example.org   the server; the engine is off while this is empty
//   Enabled=0               switches it off and keeps the server's settings
//   Port=2628
//   Databases=wn;gcide      "*" every database (the default), "!" the first
//                           that has the word, or names separated by ";"
//   Strategy=lev            the MATCH strategy of the suggestions
//   Timeout=10              seconds, for connecting and each wait for the server
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enginelibs/kit/Library.h"

namespace pellora::dict {

inline constexpr const char *kDictServerEngine = "DICT";
inline constexpr const char *kDictServerSection = "dictserver";
inline constexpr int kDictDefaultPort = 2628;
// The most a server may send for one query, all responses together.
inline constexpr std::size_t kDictMaxAnswer = 4u << 20;

// One response of a DICT server: the status line and, for the responses
// that carry one (110-114, 151, 152), the text body, dot-stuffing undone,
// lines joined with '\n'.
struct DictResponse {
    int Code = 0;
    std::string Line;  // the status line after the code
    bool HasBody = false;
    std::string Body;
};

// Reads responses from a DICT connection's bytes, in whatever pieces they
// arrive. Lines end in CRLF (a lone LF is taken too; a CR elsewhere is dropped). Anything that is no
// response, or more bytes than the limit, stops the reader for good.
class DictResponseReader {
public:
    explicit DictResponseReader(std::size_t maxBytes = kDictMaxAnswer) : FMax(maxBytes) {}
    // False once the reader has stopped (Malformed() or Overflowed()).
    bool Feed(std::string_view bytes);
    // The next complete response, oldest first.
    std::optional<DictResponse> Next();
    bool Malformed() const { return FMalformed; }
    bool Overflowed() const { return FOverflowed; }
    bool Stopped() const { return FMalformed || FOverflowed; }

private:
    void Line(std::string_view raw);

    std::size_t FMax;
    std::size_t FTotal = 0;
    std::string FPending;  // an incomplete line
    std::optional<DictResponse> FOpen;  // a response whose body is still coming
    std::deque<DictResponse> FDone;
    bool FMalformed = false;
    bool FOverflowed = false;
};

// The argument of a DICT command: the word as is when it is a plain atom,
// otherwise in double quotes with '"' and '\' escaped. Nothing when the word
// cannot be sent at all (empty, control characters such as CR or LF).
std::optional<std::string> DictQuoted(std::string_view word);

// A definition as the server sent it.
struct DictDefinition {
    std::string Word, Database, Description, Text;
};

struct DictServerConfig {
    std::string Host;
    int Port = kDictDefaultPort;
    std::vector<std::string> Databases{"*"};
    std::string Strategy = "lev";
    int TimeoutMs = 10000;
    std::size_t MaxAnswer = kDictMaxAnswer;
    // Read from the engine's settings section; throws kit::EngineFailure
    // naming a setting that cannot be used.
    static DictServerConfig Read(const kit::Settings &s);
};

// One session with the server: connect, banner, CLIENT, the commands, QUIT.
// Throws kit::EngineFailure with a short reason the user can act on, and
// DictCancelled when the cancel flag ends it.
struct DictCancelled {};
std::vector<DictDefinition> DictDefine(const DictServerConfig &c, const std::string &word,
                                       const std::atomic<bool> *cancel);
// The words the strategy matches, each once, in the server's order.
std::vector<std::string> DictMatch(const DictServerConfig &c, const std::string &word,
                                   const std::atomic<bool> *cancel, std::size_t most = 8);

// The document's "result" of the definitions: the database's title (else
// its name) as the label,
// the text's lines as the explanation.
kit::Json DictItems(const std::vector<DictDefinition> &defs);

std::unique_ptr<kit::Engine> MakeDictServerEngine();
// Whether the settings name a server and leave it switched on.
bool DictServerConfigured(const kit::Settings &s);

}  // namespace pellora::dict
