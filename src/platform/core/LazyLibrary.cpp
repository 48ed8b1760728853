#include "platform/core/LazyLibrary.h"

namespace mg {

void* LazyLibrary::Symbol(const char* name) const {
  // One handle per soname: dlopen counts references, and a library is never closed here.
  void* h = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
  return h ? dlsym(h, name) : nullptr;
}

}  // namespace mg
