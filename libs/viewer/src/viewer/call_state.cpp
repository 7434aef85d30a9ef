#include "viewer/call_state.hpp"

namespace zavc::viewer {

namespace {

bool calling(std::uint8_t phase) { return phase == 1 || phase == 2; }

}  // namespace

CallSnapshot ViewerCallState::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ViewerCallState::set_phase(std::uint8_t phase) {
  if (calling(phase)) {
    state_.in_call = true;
  } else if (calling(state_.phase)) {
    state_.in_call = false;
  }
  state_.phase = phase;
}

void ViewerCallState::host_call_state(std::uint8_t phase) {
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
  set_phase(0);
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
