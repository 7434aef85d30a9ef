/*
 * Finds a name for this computer, from the environment first and the system second, passing over
 * text that is not valid UTF-8.
 */
#include "main/own_name.hpp"

#include <unistd.h>

#include <cstdlib>

#include "zavc/core/text.hpp"

namespace zavc::main {

std::string own_name(const char* computername, const char* hostname) {
  for (const char* v : {computername, hostname}) {
    if (v && text::is_valid_utf8(v)) return v;
  }
  return {};
}

std::string own_computer_name() {
  std::string name = own_name(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"));
  if (!name.empty()) return name;
  // Zero-filled and offered one byte short, so even a cut-off name stays terminated.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && text::is_valid_utf8(host)) return host;
  return {};
}

}  // namespace zavc::main
