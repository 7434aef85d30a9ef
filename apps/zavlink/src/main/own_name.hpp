// This computer's name as peers and the main window see it.
#pragma once

#include <string>

namespace zavc::main {

// COMPUTERNAME, else HOSTNAME (each only when valid UTF-8), else empty.
std::string own_name(const char* computername, const char* hostname);

// own_name of the environment, else the system's host name.
std::string own_computer_name();

}  // namespace zavc::main
