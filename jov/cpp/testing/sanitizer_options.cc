// Sanitizer defaults baked into every test binary, so a test run by hand behaves as under CTest.
extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=0";
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}

__attribute__((used, visibility("default"))) const char* __lsan_default_options() {
  return "suppressions=" NORVIK_LSAN_SUPPRESSIONS;
}

}  // extern "C"
