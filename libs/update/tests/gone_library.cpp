// The library the broken build's program needs and its bundle lacks.
extern "C" int zavc_gone_library_answer() { return 0; }
