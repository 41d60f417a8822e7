// fontconfig keeps 288 bytes of process-wide state that it never frees (a
// two-line program that only matches one font shows it too); it is not ours
// and does not grow.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
