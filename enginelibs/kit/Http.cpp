/*
 * Runs one HTTP transfer to its end on the calling thread, by driving a libcurl easy handle
 * through a multi handle. A Transfer on the stack of HttpRequest connects the loop with the
 * callbacks: incoming data goes into it, and the cancel flag is read through it. Each turn of the
 * loop moves data, looks for completion, then for a cancel or a stop, and waits briefly. However
 * the loop ends, its result code becomes the flags of the HttpResult before the handles are
 * released.
 */
#include "enginelibs/kit/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace pellora::kit {

namespace {

// 8 MiB, applied only when no OnData option is set.
constexpr std::size_t kMaxBody = 8u << 20;
constexpr int kCancelPollMs = 20;

void GlobalInit() {
    // Requests may start on several threads at once; the flag makes the first caller initialise
    // libcurl while the others wait.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state both callbacks receive as their user pointer. Cancel and Options are borrowed and must
// outlive the transfer.
struct Transfer {
    std::string Body;
    bool TooBig = false;
    const std::atomic<bool> *Cancel = nullptr;
    const HttpOptions *Options = nullptr;
    bool Cancelled() const { return Cancel && Cancel->load(); }
};

size_t OnData(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    size_t n = size * count;
    if (t->Options->OnData) {
        // With 65,000 bytes kept and 1,000 arriving, 536 more fill the 65,536 limit, while the
        // callback still gets all 1,000.
        if (t->Body.size() < kStreamBodyKept) t->Body.append(data, std::min(n, kStreamBodyKept - t->Body.size()));
        t->Options->OnData(std::string_view(data, n));
        return n;
    }
    if (t->Body.size() + n > kMaxBody) {
        t->TooBig = true;
        // Returning less than n makes libcurl fail with a general write error; TooBig lets
        // HttpRequest report the real cause.
        return 0;
    }
    t->Body.append(data, n);
    return n;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->Cancelled() ? 1 : 0;
}

}  // namespace

std::string UrlEscape(std::string_view s) {
    GlobalInit();
    std::string out;
    // The escaped text belongs to libcurl, so it is copied and then freed with curl_free. A null
    // result gives an empty string.
    if (char *e = curl_easy_escape(nullptr, s.data(), int(s.size()))) {
        out = e;
        curl_free(e);
    }
    return out;
}

HttpResult HttpRequest(const std::string &url, const std::string *body, const std::vector<std::string> &headers,
                       const std::atomic<bool> *cancel, const HttpOptions &options) {
    GlobalInit();
    HttpResult r;
    CURL *c = curl_easy_init();
    CURLM *m = curl_multi_init();
    if (!c || !m) {
        if (c) curl_easy_cleanup(c);
        if (m) curl_multi_cleanup(m);
        r.Error = "no HTTP client";
        return r;
    }
    Transfer t;
    t.Cancel = cancel;
    t.Options = &options;
    curl_slist *hl = nullptr;
    for (const auto &h : headers) hl = curl_slist_append(hl, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A POST may carry an API key: it goes to the configured address only,
    // never on to wherever a redirect points.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, body ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.ConnectTimeout);
    if (options.LowSpeedTime > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.LowSpeedTime);
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.Timeout);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Pellora");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress function only when this option is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (hl) curl_easy_setopt(c, CURLOPT_HTTPHEADER, hl);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy these bytes, so the body must stay alive until the transfer ends.
        // The explicit size lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    }

    // The multi interface lets us look at the cancel flag while waiting for
    // a server that says nothing, instead of once a second at best.
    curl_multi_add_handle(m, c);
    CURLcode rc = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(m, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                rc = msg->data.result;
                done = true;
            }
        }
        // Checked before the cancel flag, so a transfer that completed in this turn keeps its own
        // result.
        if (done) break;
        if (t.Cancelled()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (options.OnTick && !options.OnTick()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            r.Stopped = true;
            break;
        }
        curl_multi_poll(m, nullptr, 0, kCancelPollMs, nullptr);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
    if (rc != CURLE_OK) {
        r.Error = t.TooBig ? "response too large" : curl_easy_strerror(rc);
        r.TimedOut = rc == CURLE_OPERATION_TIMEDOUT;
        // A stop by OnTick ends with the same code as a cancel, so Stopped decides between them.
        r.Cancelled = t.Cancelled() && !r.Stopped;
        r.CouldNotConnect =
            rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY;
    }
    r.Body = std::move(t.Body);
    // The easy handle leaves the multi handle before either is cleaned up, and the header list is
    // freed once no transfer uses it.
    curl_multi_remove_handle(m, c);
    curl_slist_free_all(hl);
    curl_easy_cleanup(c);
    curl_multi_cleanup(m);
    return r;
}

}  // namespace pellora::kit
