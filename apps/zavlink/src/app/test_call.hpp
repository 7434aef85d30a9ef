// The scripted call of end-to-end tests: with ZAVC_TEST_CALL set, the
// windowed program calls that target from its connect card once the network
// is up, and with ZAVC_TEST_ATTACH hands that file to the call's chat once
// the call is connected.
#pragma once

#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "area/controller.hpp"

namespace zavc::app {

// What one tick decides; the area carries it out.
struct TestCallStep {
  bool start_call = false;
  std::optional<std::filesystem::path> send_file;
  bool stop = false;
};

// The hook's state between ticks.
class TestCall {
 public:
  TestCall(std::string target, std::optional<std::filesystem::path> attach)
      : target_(std::move(target)), attach_(std::move(attach)) {}

  // network_up: the node exists; connected: the call view shows a call
  // that is up.
  TestCallStep tick(bool network_up, bool connected);
  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::optional<std::filesystem::path> attach_;
  bool call_started_ = false;
};

// The file goes to the call as if dropped on the main window: sent in the
// call's chat, or queued while the peer has not answered.
class TestCallArea final : public area::Controller {
 public:
  TestCallArea() = default;
  ~TestCallArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  static constexpr std::chrono::seconds k_tick{2};

 private:
  void tick();

  area::Context context_;
  std::optional<TestCall> call_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace zavc::app
