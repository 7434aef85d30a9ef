// The user's words for the system's own error codes and signals: the C
// library and the resolver speak English (no Russian locale is installed
// here), and their texts end up in front of the user. Every Russian sentence
// that names the system's reason takes it from here; the log keeps the raw
// words (raw_system_text, Error::logged).
#pragma once

#include <string>
#include <system_error>

namespace zavc::core {

// A Russian text for an errno value; a value without one of its own is
// named by its symbol ("системная ошибка EXFULL").
std::string system_text(int err);
// The same for an error code: errno values, the resolver's codes, the end
// of a stream and a cancelled operation; other codes keep their message.
std::string system_text(const std::error_code& ec);

// The same for a code of the resolver's getaddrinfo() (EAI_*); err is the
// errno value that goes with EAI_SYSTEM.
std::string resolver_text(int gai_code, int err = 0);

// What ended a process, in Russian: "аварийное завершение" for SIGABRT;
// a signal without words of its own is named by its symbol ("SIGUSR1").
std::string signal_text(int sig);

// The C library's own words for the log: "EPERM: Operation not permitted".
std::string raw_system_text(int err);
// The resolver's: "EAI_NONAME: Name or service not known".
std::string raw_resolver_text(int gai_code);

}  // namespace zavc::core
