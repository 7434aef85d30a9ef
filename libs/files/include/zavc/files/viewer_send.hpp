// The console viewer's test sending (ZAVC_TEST_SEND): one path offered to
// the host as batch 1, sent once accepted, and the host's results counted.
// Everything it says goes to standard error as "[файлы] …" lines.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "zavc/files/item_link.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::viewer {

inline constexpr auto k_send_delay = std::chrono::seconds(3);
inline constexpr auto k_answer_wait = std::chrono::seconds(180);
inline constexpr auto k_result_wait = std::chrono::seconds(60);
inline constexpr auto k_click_wait = std::chrono::seconds(60);

struct SendFilesSetup {
  core::Clock* clock = nullptr;  // nullptr: the system clock
  std::ostream* out = nullptr;   // nullptr: standard error
  // The click position file (the caller's ZAVC_TEST_CLICK_FILE); nullopt: none.
  std::optional<std::filesystem::path> click_file;
};

// send is PeerLink::send (drops kinds the host does not take). host_msgs
// carries every HostMsg the session receives, in order, and is closed when
// the session ends.
core::Task<void> send_files(std::shared_ptr<files::ItemLink> link, std::function<void(wire::ViewerMsg)> send,
                            std::shared_ptr<core::MpscQueue<wire::HostMsg>> host_msgs, std::filesystem::path path,
                            SendFilesSetup setup = {});

}  // namespace zavc::viewer
