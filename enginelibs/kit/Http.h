// Blocking HTTP requests for the online engines (libcurl), with connect and
// overall time-outs, a size limit, http/https only, and abort on cancel: the
// transfer watches the cancel flag every few milliseconds, so a cancelled
// query leaves even a server that never answers at once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::kit {

struct HttpResult {
    long Status = 0;
    std::string Body;
    std::string Error;       // transport failure; empty when a response arrived
    bool TimedOut = false;   // the connect or the overall limit ran out
    bool Cancelled = false;  // ended by the cancel flag
    bool CouldNotConnect = false;
    bool Stopped = false;  // ended by OnTick
    bool Ok() const { return Error.empty() && Status >= 200 && Status < 300; }
};

struct HttpOptions {
    long ConnectTimeout = 10;  // seconds
    long Timeout = 30;         // seconds for the whole request
    // A stalled transfer (less than one byte a second for this long) fails
    // early; 0 lets a slow thinker (a language model) use the whole Timeout.
    long LowSpeedTime = 15;
    // A streamed answer: each piece of the body as it arrives. Body then keeps
    // only its first kStreamBodyKept bytes (enough to read an error answer),
    // so a long stream is not limited by the size limit.
    std::function<void(std::string_view piece)> OnData;
    // Called after every turn of the transfer (new data, or every few
    // milliseconds while none comes); false ends the request (Stopped).
    std::function<bool()> OnTick;
};

inline constexpr std::size_t kStreamBodyKept = 64u << 10;

// GET when body is null (redirects followed), POST otherwise (redirects not
// followed: the body or the headers may hold a secret).
HttpResult HttpRequest(const std::string &url, const std::string *body, const std::vector<std::string> &headers,
                       const std::atomic<bool> *cancel, const HttpOptions &options = {});
std::string UrlEscape(std::string_view s);

}  // namespace pellora::kit
