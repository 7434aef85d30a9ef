// fontconfig keeps its pattern caches to the end of the process, which the
// leak checker reports on exit; they are not this program's allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
