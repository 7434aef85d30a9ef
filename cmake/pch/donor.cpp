// Compiles the libraries' precompiled headers; the other targets reuse them.
