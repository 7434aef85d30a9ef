// The call the connect card is placing, as the call view and the registry
// hold it until its session opens: its end cancels the attempt; what is
// typed, attached or switched meanwhile waits for the call's session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/call.hpp"
#include "model/requests.hpp"
#include "zavc/core/clock.hpp"

namespace zavc::ui::calls_ui {

class OutgoingCall final : public model::Call {
 public:
  OutgoingCall(std::uint64_t id, std::string target, core::SteadyTime started, std::weak_ptr<model::ConnectCard> card)
      : id_(id), target_(std::move(target)), label_(target_), started_(started), card_(std::move(card)) {}

  const std::string& target() const { return target_; }
  const std::string& label() const { return label_; }
  // The book's name for the typed ID, once it has been read.
  void rename(std::string label) { label_ = std::move(label); }
  core::SteadyTime started() const { return started_; }

  model::CallState state() const override;
  void hang_up() override;
  // Kept for the call's session: the microphone as it was chosen.
  void set_mic(bool on) override { mic_ = on; }
  std::optional<bool> mic_choice() const { return mic_; }
  model::Handed send_chat(const std::string&) override { return model::Handed::Queued; }
  model::Handed send_files(std::vector<std::string>) override { return model::Handed::Queued; }
  void request_control() override {}
  void take_control_back() override {}
  void show_screen(bool) override {}
  void stage_input(const model::StageInput&) override {}

 private:
  std::uint64_t id_;
  std::string target_;
  std::string label_;
  core::SteadyTime started_;
  std::weak_ptr<model::ConnectCard> card_;
  std::optional<bool> mic_;
};

}  // namespace zavc::ui::calls_ui
