// Blocking HTTP requests for the online engines (libcurl), with connect and
// low-speed time-outs, a size limit, http/https only, and abort on cancel.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::kit {

struct HttpResult {
    long Status = 0;
    std::string Body;
    std::string Error;  // transport failure; empty when a response arrived
    bool Ok() const { return Error.empty() && Status >= 200 && Status < 300; }
};

// GET when body is null (redirects followed), POST otherwise (redirects not
// followed: the body may hold a secret).
HttpResult HttpRequest(const std::string &url, const std::string *body, const std::vector<std::string> &headers,
                       const std::atomic<bool> *cancel);
std::string UrlEscape(std::string_view s);

}  // namespace pellora::kit
