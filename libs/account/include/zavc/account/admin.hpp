// The administrator audit log, admin-audit.log in the data folder: one line
// per end of administrator mode, "time | peer | ключ <16 hex> | event".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "zavc/sign/bytes.hpp"

namespace zavc::account::admin {

inline constexpr std::string_view k_audit_file = "admin-audit.log";

// One line; "\" "|" CR and LF in the texts are escaped so that a peer's
// name cannot forge a field or a line.
std::string audit_line(std::uint64_t unix_secs, std::string_view peer, const sign::Key32& key, std::string_view what);

// Appends a line to the log in the data folder (created 0600; the folder
// itself is not created). Failures are ignored: the caller goes on.
void audit(std::string_view peer, const sign::Key32& key, std::string_view what);
// The same into a given folder at a given time.
void audit_to(const std::filesystem::path& dir, std::uint64_t unix_secs, std::string_view peer, const sign::Key32& key,
              std::string_view what);

// The host's audit hook: each line, at the time of its event, into the
// folder `data_dir` names then.
using AuditHook = std::function<void(std::string_view peer, const sign::Key32& key, std::string_view what)>;
AuditHook audit_hook(std::function<std::filesystem::path()> data_dir);

}  // namespace zavc::account::admin
