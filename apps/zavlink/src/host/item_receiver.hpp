// The host's receiving of item streams for desktop_workers: each stream of
// a session with the files right goes to the file-transfer receiver, which
// learns the batches the session's offer answers accepted.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zavc/files/host_receive.hpp"
#include "zavc/p2p/stream.hpp"

namespace zavc::host {

class HostSession;
class HostSessions;

using ItemReceiver = std::function<void(p2p::RecvStream, std::shared_ptr<HostSession>, std::shared_ptr<HostSessions>,
                                        std::string, std::string)>;

// Single files are saved in `downloads` (macos::downloads_dir()); batches
// where their offer answer put them. `events`, when set, hears every file
// and batch received; unset, they are the registry's events.
ItemReceiver item_receiver(std::filesystem::path downloads, FileEventSink events = {});

}  // namespace zavc::host
