#pragma once
// A shared library opened at its first use instead of linked: a linked library (and all it links)
// is loaded and relocated at every start, whether the run uses it or not. A stand-in for each
// entry point the engine calls is defined under the library's own name (MG_LAZY_FORWARD), so the
// calling code stays as written against the library's header.
#include <dlfcn.h>

namespace mg {

class LazyLibrary {
 public:
  explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}
  const char* soname() const { return soname_; }
  // The library's own definition of `name`; null when the library or the symbol is missing.
  void* Symbol(const char* name) const;

 private:
  const char* soname_;
};

}  // namespace mg

// Defines `name` with C linkage: it calls the library's `name`, or gives `fallback` when the
// library cannot be loaded. The lookup runs once per entry point (thread-safe static).
#define MG_LAZY_FORWARD(lib, ret, name, params, args, fallback)                        \
  extern "C" ret name params {                                                         \
    using Fn = ret(*) params;                                                          \
    static const Fn fn = reinterpret_cast<Fn>((lib).Symbol(#name));                    \
    if (!fn) return fallback;                                                          \
    return fn args;                                                                    \
  }
