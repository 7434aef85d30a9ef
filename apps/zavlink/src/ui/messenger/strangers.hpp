// What ends or changes the user's relation to the open chat's other side:
// accepting a stranger's request, blocking, reporting (a signed report to
// the server), leaving a group and deleting a chat.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger_ui {

inline constexpr std::size_t k_report_text_chars = 300;
inline constexpr std::size_t k_report_reason_chars = 1000;

// The direct chat's peer; a group's owner.
std::uint32_t chat_peer(const zavc::messenger::Chat& chat);
// The peer's newest message, cut to 300 characters; empty when none.
std::string report_text(const zavc::messenger::Chat& chat, std::uint32_t peer);
// "Жалоба из сообщений. Последнее сообщение: …", at most 1000 characters.
std::string report_reason(std::string_view text);
// The report's body; a time before 1970 is left out.
proto::AbuseReport abuse_report(std::uint32_t reporter, std::uint32_t reported, std::string_view text,
                                std::int64_t now_unix_s);
// Builds, signs and sends one report; Ack is success.
core::Task<Result<void>> send_abuse_report(zavc::messenger::EnginePtr engine, std::uint32_t peer, std::string text,
                                           std::int64_t now_unix_s);
// The notice after the server's answer: the peer is blocked either way.
std::string report_notice(const Result<void>& outcome);

class StrangerActions : public std::enable_shared_from_this<StrangerActions> {
 public:
  // notify: the desktop notice's text; macos::notify("Zavlink", …) when empty.
  static std::shared_ptr<StrangerActions> attach(const std::shared_ptr<MainWindow>& window,
                                                 std::shared_ptr<MessagesController> messages,
                                                 std::function<void(const std::string&)> notify = {});

  void accept_request();
  void block_peer();
  void report_peer();
  void leave_group();
  void delete_chat();

 private:
  StrangerActions(std::shared_ptr<MessagesController> messages, std::function<void(const std::string&)> notify)
      : messages_(std::move(messages)), notify_(std::move(notify)) {}
  void connect_actions(MainWindow& window);
  struct BlockedPeer {
    zavc::messenger::EnginePtr engine;
    std::uint32_t peer = 0;
    std::string report;  // the chat's lines for a report, taken before it went
  };
  // Blocks the open chat's peer and deletes the chat; closes the view.
  std::optional<BlockedPeer> block_open_peer();
  void changed(const zavc::messenger::EnginePtr& e);
  void notify(const std::string& text);

  std::shared_ptr<MessagesController> messages_;
  std::function<void(const std::string&)> notify_;
};

}  // namespace zavc::ui::messenger_ui
