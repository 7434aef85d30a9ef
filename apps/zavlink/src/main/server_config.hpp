// Where the service's server is and which key proves it, with the overrides
// ZAVC_SERVER_ADDR and ZAVC_SERVER_KEY; a local server's HTTPS address (also
// its relay's) and certificate from ZAVC_SERVER_URL and ZAVC_SERVER_CA.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "zavc/core/error.hpp"
#include "zavc/net/client.hpp"

namespace zavc::main {

// Reads the environment at every call.
Result<net::ServerConfig> server_config();

// The same with the environment given as a lookup (tests).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
Result<net::ServerConfig> server_config(const EnvLookup& env);

// The server's host name as the windows show it ("О программе"): a local
// server's from ZAVC_SERVER_URL, else the built-in one. Reads no file.
std::string server_shown_host();
std::string server_shown_host(const EnvLookup& env);

}  // namespace zavc::main
