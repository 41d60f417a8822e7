// Default options of the sanitizer a test program is built with. They are
// compiled in rather than set in each test's environment, so that a test
// run by hand, outside ctest, reports the same way; a variable such as
// TSAN_OPTIONS still adds to them or overrides them.

extern "C" {

#if defined(__SANITIZE_THREAD__)
// Any report fails the test (exit code 66). What comes from libraries built
// without the sanitizer is suppressed, with reasons, in tests/tsan.supp.
const char *__tsan_default_options() {
  return "suppressions=" VELARIX_TSAN_SUPPRESSIONS ":second_deadlock_stack=1:history_size=4";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// The FFmpeg libraries are not built with the sanitizer, so their global
// objects cannot be checked for one-definition violations; leaks are checked
// in our own code.
const char *__asan_default_options() {
  return "detect_leaks=1:detect_odr_violation=0";
}
const char *__ubsan_default_options() {
  return "print_stacktrace=1";
}
#endif
}
