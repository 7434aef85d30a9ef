// The model is its header; this file gives the moc a home in the library.
#include "model/host_windows.hpp"
