// The HTTP library is opened on the first transfer, not linked: linked, it loads its TLS,
// directory and authentication libraries into every run, and that loading dominated the start of
// a short run that downloads nothing. These definitions stand in for the few entry points
// WebRequest uses and forward to the library's own.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct CurlLibrary {
  CURLcode (*globalInit)(long) = nullptr;
  void (*globalCleanup)() = nullptr;
  CURL* (*init)() = nullptr;
  void (*cleanup)(CURL*) = nullptr;
  CURLcode (*setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*perform)(CURL*) = nullptr;
  CURLcode (*getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*strerror)(CURLcode) = nullptr;
  bool ok = false;
};

template <class F>
bool Bind(void* h, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(h, name));
  return f != nullptr;
}

// Opened once per process, on whichever thread asks first; never closed (its global clean-up
// runs at exit).
const CurlLibrary& Curl() {
  static const CurlLibrary lib = [] {
    CurlLibrary l;
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return l;
    l.ok = Bind(h, "curl_global_init", l.globalInit) && Bind(h, "curl_global_cleanup", l.globalCleanup) &&
           Bind(h, "curl_easy_init", l.init) && Bind(h, "curl_easy_cleanup", l.cleanup) &&
           Bind(h, "curl_easy_setopt", l.setopt) && Bind(h, "curl_easy_perform", l.perform) &&
           Bind(h, "curl_easy_getinfo", l.getinfo) && Bind(h, "curl_easy_strerror", l.strerror);
    return l;
  }();
  return lib;
}

}  // namespace

// The option and query parameters are enums, as the library's header declares them; va_start
// after an enum is sound with the builtin every supported compiler uses, but clang flags it.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return Curl().ok ? Curl().globalInit(flags) : CURLE_FAILED_INIT; }

void curl_global_cleanup(void) {
  if (Curl().ok) Curl().globalCleanup();
}

CURL* curl_easy_init(void) { return Curl().ok ? Curl().init() : nullptr; }

void curl_easy_cleanup(CURL* c) {
  if (c && Curl().ok) Curl().cleanup(c);
}

// Every option takes one argument whose kind its number tells (curl.h's CURLOPTTYPE_ ranges).
CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  if (!Curl().ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = Curl().setopt(c, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = Curl().setopt(c, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = Curl().setopt(c, option, va_arg(ap, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = Curl().setopt(c, option, va_arg(ap, curl_off_t));
  } else {
    rc = Curl().setopt(c, option, va_arg(ap, void*));
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* c) { return Curl().ok ? Curl().perform(c) : CURLE_FAILED_INIT; }

// Every query fills what its one pointer argument points to.
CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  if (!Curl().ok) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return Curl().getinfo(c, info, out);
}

const char* curl_easy_strerror(CURLcode rc) {
  return Curl().ok ? Curl().strerror(rc) : "the HTTP library (libcurl.so.4) cannot be loaded";
}

}  // extern "C"
