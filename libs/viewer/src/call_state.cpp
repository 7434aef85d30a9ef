#include "zavc/viewer/call_state.hpp"

namespace zavc::viewer {

namespace {

bool calling(wire::CallStatus phase) { return phase == wire::CallStatus::Asking || phase == wire::CallStatus::Running; }

}  // namespace

CallSnapshot ViewerCallState::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ViewerCallState::set_phase(wire::CallStatus phase) {
  if (calling(phase)) {
    state_.in_call = true;
  } else if (calling(state_.phase)) {
    state_.in_call = false;
  }
  state_.phase = phase;
}

void ViewerCallState::host_call_state(wire::CallStatus phase) {
  std::lock_guard lock(mutex_);
  set_phase(phase);
  if (media_) media_->apply(state_);
}

void ViewerCallState::set_sound(bool on) {
  std::lock_guard lock(mutex_);
  state_.sound = on;
  if (media_) media_->apply(state_);
}

void ViewerCallState::session_ended() {
  std::lock_guard lock(mutex_);
  state_.sound = false;
  set_phase(wire::CallStatus::NoCall);
  if (media_) media_->apply(state_);
}

void ViewerCallState::datagram(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (media_) media_->datagram(bytes, state_);
}

void ViewerCallState::roster(std::vector<wire::CallPeer> peers) {
  std::lock_guard lock(mutex_);
  if (media_) media_->roster(std::move(peers));
}

void ViewerCallState::names(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  if (media_) media_->names(std::move(names));
}

}  // namespace zavc::viewer
