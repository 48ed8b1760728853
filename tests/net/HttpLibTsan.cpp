// The HTTP library comes as a shared object built without ThreadSanitizer: TSan cannot see the
// ordering it keeps between its own worker threads and reports races inside it. Our own code on
// those threads is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif
