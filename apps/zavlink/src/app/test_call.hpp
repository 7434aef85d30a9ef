// The scripted call of end-to-end tests: with ZAVC_TEST_CALL set, the
// windowed program calls that target from its connect card once the network
// is up, and with ZAVC_TEST_ATTACH hands that file to the call's chat once
// the call is connected.
#pragma once

#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "area/controller.hpp"

namespace zavc::ui::calls {
class CallsArea;
}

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

struct TestCallDeps {
  // Sends files into the running call's chat; empty: the file is only logged.
  std::function<void(const std::filesystem::path&)> send_file;
};

// The file goes to the call view's send, as if attached: sent in the call's
// chat, or queued while the peer has not answered.
TestCallDeps test_call_deps(std::weak_ptr<ui::calls::CallsArea> calls);

class TestCallArea final : public area::Controller {
 public:
  explicit TestCallArea(TestCallDeps deps = {}) : deps_(std::move(deps)) {}
  ~TestCallArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  static constexpr std::chrono::seconds k_tick{2};

 private:
  void tick();

  TestCallDeps deps_;
  area::Context context_;
  std::optional<TestCall> call_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace zavc::app
