// Defaults of the sanitizers for every program of a sanitizer build. The environment
// (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS) still overrides each of them.

extern "C" {

// Undefined behaviour aborts with a stack trace, so that the test that runs into it fails.
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __asan_default_options() {
  return "detect_stack_use_after_return=1:strict_string_checks=1";
}

// Leaks inside the libraries underneath (font configuration, the windowing system's
// client libraries) are not ours to fix; the committed list names them.
const char* __lsan_default_options() { return "suppressions=" RNDQVR_LEAK_SUPPRESSIONS; }

}  // extern "C"
