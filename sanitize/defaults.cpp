// Defaults of the sanitizers for every program of a sanitizer build. The environment
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) still overrides each of them.

extern "C" {

// Undefined behaviour aborts with a stack trace, so that the test that runs into it fails.
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Stack frames are checked after their function returned too. Strict string checks stay
// off: they count a bounded copy such as strndup() as reading up to the terminating NUL,
// which the keyboard library under the X11 plugin trips over without reading past its data.
const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }

// Leaks inside the libraries underneath (font configuration, the message bus) are not
// ours to fix; the committed list names them, and what it hides is not listed at exit.
const char* __lsan_default_options() {
  return "print_suppressions=0:suppressions=" RNDQVR_LEAK_SUPPRESSIONS;
}

}  // extern "C"
