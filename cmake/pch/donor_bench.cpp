// Compiles the precompiled headers of the benchmarks the sanitizer build
// only compiles; nothing links it.
int main() { return 0; }
