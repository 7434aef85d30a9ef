// Compiles the test programs' precompiled headers; the tests reuse them.
// The donor must be built with the tests' very macros, so it is a program of
// its own rather than a switch in the libraries' donor.
int main() { return 0; }
