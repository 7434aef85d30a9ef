// A session window as the run's registries list it: its call (model::Call)
// and its entry among the session windows (model::Session). The window list
// keeps one per open window and takes it out of both registries when the
// window leaves.
#pragma once

#include <cstdint>
#include <memory>

#include "model/call.hpp"
#include "model/session_registry.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;
class SessionWindows;

class WindowLink final : public model::Call, public model::Session {
 public:
  WindowLink(std::uint64_t key, std::weak_ptr<SessionWindowController> window, std::weak_ptr<SessionWindows> list)
      : key_(key), window_(std::move(window)), list_(std::move(list)) {}

  model::CallState state() const override;
  void hang_up() override;
  void set_mic(bool on) override;
  model::Handed send_chat(const std::string& text) override;
  model::Handed send_files(std::vector<std::string> paths) override;
  void request_control() override;
  void take_control_back() override;
  void show_screen(bool on) override;
  void stage_input(const model::StageInput& input) override;
  void set_seen(bool seen) override;

  model::SessionEntry entry() const override;
  void reopen() override;
  void close_session() override;
  void set_picture_out(bool out) override;

 private:
  std::uint64_t key_;
  std::weak_ptr<SessionWindowController> window_;
  std::weak_ptr<SessionWindows> list_;
};

}  // namespace zavc::ui::session_window
