// Every test program is its suites' object files and the shared main();
// a program needs one source of its own.
