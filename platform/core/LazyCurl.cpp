// libcurl, loaded when it is first called rather than with the program.
// The program and the three engine libraries load before the window shows;
// libcurl would bring some twenty libraries of its own to every start, for
// what only an online engine's request or the update check needs.
//
// These definitions take the place of libcurl's functions in the code that
// links this library (they are hidden: nothing outside that code sees them).
// The first call loads libcurl, initialises it and forwards to it; where it
// cannot be loaded, every call fails the way libcurl reports a failure.
// The definitions below are the functions themselves, not the header's
// type-checking macros of the same names.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct TCurl {
    CURLcode (*GlobalInit)(long);
    CURL *(*EasyInit)();
    CURLcode (*EasySetopt)(CURL *, CURLoption, ...);
    CURLcode (*EasyGetinfo)(CURL *, CURLINFO, ...);
    CURLcode (*EasyPerform)(CURL *);
    void (*EasyCleanup)(CURL *);
    const char *(*EasyStrerror)(CURLcode);
    char *(*EasyEscape)(CURL *, const char *, int);
    void (*Free)(void *);
    curl_slist *(*SlistAppend)(curl_slist *, const char *);
    void (*SlistFreeAll)(curl_slist *);
    CURLM *(*MultiInit)();
    CURLMcode (*MultiAddHandle)(CURLM *, CURL *);
    CURLMcode (*MultiRemoveHandle)(CURLM *, CURL *);
    CURLMcode (*MultiPerform)(CURLM *, int *);
    CURLMcode (*MultiPoll)(CURLM *, curl_waitfd[], unsigned, int, int *);
    CURLMsg *(*MultiInfoRead)(CURLM *, int *);
    CURLMcode (*MultiCleanup)(CURLM *);
};

template <class F>
bool Bind(void *library, const char *name, F &f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

// The loaded library, initialised; nullptr where it cannot be loaded.
const TCurl *Curl() {
    static TCurl curl{};
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void *l = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!l) return;
        ok = Bind(l, "curl_global_init", curl.GlobalInit) && Bind(l, "curl_easy_init", curl.EasyInit) &&
             Bind(l, "curl_easy_setopt", curl.EasySetopt) && Bind(l, "curl_easy_getinfo", curl.EasyGetinfo) &&
             Bind(l, "curl_easy_perform", curl.EasyPerform) && Bind(l, "curl_easy_cleanup", curl.EasyCleanup) &&
             Bind(l, "curl_easy_strerror", curl.EasyStrerror) && Bind(l, "curl_easy_escape", curl.EasyEscape) &&
             Bind(l, "curl_free", curl.Free) && Bind(l, "curl_slist_append", curl.SlistAppend) &&
             Bind(l, "curl_slist_free_all", curl.SlistFreeAll) && Bind(l, "curl_multi_init", curl.MultiInit) &&
             Bind(l, "curl_multi_add_handle", curl.MultiAddHandle) &&
             Bind(l, "curl_multi_remove_handle", curl.MultiRemoveHandle) &&
             Bind(l, "curl_multi_perform", curl.MultiPerform) && Bind(l, "curl_multi_poll", curl.MultiPoll) &&
             Bind(l, "curl_multi_info_read", curl.MultiInfoRead) && Bind(l, "curl_multi_cleanup", curl.MultiCleanup);
        // Once, before anything else of libcurl's and with no other thread
        // inside it: the library stays loaded for the process's life.
        ok = ok && curl.GlobalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ok ? &curl : nullptr;
}

// A setopt or getinfo argument, taken as its option's type says (libcurl
// numbers its options by type: longs, objects, functions, offsets, blobs).
struct TArgument {
    long Long = 0;
    void *Pointer = nullptr;
    curl_off_t Offset = 0;
    int Kind = 0;  // 0 long, 1 pointer, 2 offset
};

TArgument TakeOption(int option, va_list ap) {
    TArgument a;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        a.Long = va_arg(ap, long);
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        a.Offset = va_arg(ap, curl_off_t);
        a.Kind = 2;
    } else {
        a.Pointer = va_arg(ap, void *);
        a.Kind = 1;
    }
    return a;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long) { return Curl() ? CURLE_OK : CURLE_FAILED_INIT; }

CURL *curl_easy_init() { return Curl() ? Curl()->EasyInit() : nullptr; }

CURLcode curl_easy_setopt(CURL *c, CURLoption option, ...) {
    const TCurl *curl = Curl();
    if (!curl) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    const TArgument a = TakeOption(int(option), ap);
    va_end(ap);
    if (a.Kind == 0) return curl->EasySetopt(c, option, a.Long);
    if (a.Kind == 2) return curl->EasySetopt(c, option, a.Offset);
    return curl->EasySetopt(c, option, a.Pointer);
}

// Every piece of information asked for is written through a pointer.
CURLcode curl_easy_getinfo(CURL *c, CURLINFO info, ...) {
    const TCurl *curl = Curl();
    if (!curl) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void *out = va_arg(ap, void *);
    va_end(ap);
    return curl->EasyGetinfo(c, info, out);
}

CURLcode curl_easy_perform(CURL *c) { return Curl() ? Curl()->EasyPerform(c) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL *c) {
    if (Curl()) Curl()->EasyCleanup(c);
}

const char *curl_easy_strerror(CURLcode code) {
    return Curl() ? Curl()->EasyStrerror(code) : "libcurl (libcurl.so.4) cannot be loaded";
}

char *curl_easy_escape(CURL *c, const char *s, int length) { return Curl() ? Curl()->EasyEscape(c, s, length) : nullptr; }

void curl_free(void *p) {
    if (Curl()) Curl()->Free(p);
}

curl_slist *curl_slist_append(curl_slist *list, const char *s) {
    return Curl() ? Curl()->SlistAppend(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist *list) {
    if (Curl()) Curl()->SlistFreeAll(list);
}

CURLM *curl_multi_init() { return Curl() ? Curl()->MultiInit() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM *m, CURL *c) {
    return Curl() ? Curl()->MultiAddHandle(m, c) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM *m, CURL *c) {
    return Curl() ? Curl()->MultiRemoveHandle(m, c) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM *m, int *running) {
    return Curl() ? Curl()->MultiPerform(m, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM *m, curl_waitfd extra[], unsigned count, int timeoutMs, int *ready) {
    return Curl() ? Curl()->MultiPoll(m, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg *curl_multi_info_read(CURLM *m, int *left) { return Curl() ? Curl()->MultiInfoRead(m, left) : nullptr; }

CURLMcode curl_multi_cleanup(CURLM *m) { return Curl() ? Curl()->MultiCleanup(m) : CURLM_INTERNAL_ERROR; }

}  // extern "C"
