// Compiles the test suites' precompiled headers; the suites reuse them.
// The donor must be built with the tests' very macros, so it is a target of
// its own rather than a switch in the libraries' donor.
