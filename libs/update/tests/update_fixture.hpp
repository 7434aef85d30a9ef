// A local HTTPS update site with a throw-away signing key, clients for it and
// a runtime whose tasks can be driven while a manual clock moves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update_site.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/update/client.hpp"

namespace zavc::test {

class UpdateSiteTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A client of the site that trusts its certificate; with manual_clock its
  // time limits run on clock_. Tests of a stalled body give the head a limit
  // the moving clock cannot reach while the real handshake runs.
  std::shared_ptr<const update::UpdateClient> client(bool manual_clock = false, bool trust_site = true,
                                                     core::Duration head_timeout = std::chrono::seconds(30));

  void put_file(const std::string& name, const std::string& bytes);
  // Signs and publishes the manifest bytes as they are.
  void publish(const std::string& manifest);
  // A valid manifest text of that version whose mac asset names the file.
  std::string manifest_for(const std::string& version, const std::string& mac_name, const std::string& bytes,
                           std::optional<std::uint64_t> size = std::nullopt, bool upper_digest = false);

  // Runs the task on the runtime; while it is not done the manual clock
  // jumps forward by step every few milliseconds when step is not zero.
  template <class T>
  T drive(core::Task<T> task, core::Duration step = {}) {
    auto fut = core::spawn_future(runtime_->executor(), std::move(task));
    while (fut.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      if (step != core::Duration{}) clock_.advance(step);
    }
    return fut.get();
  }

  TempDir dir_;
  std::filesystem::path site_dir_;
  server::ManifestSecretKey secret_{};
  update::PublicKey public_{};
  core::ManualClock clock_;
  std::unique_ptr<core::Runtime> runtime_;
  std::unique_ptr<server::UpdateSite> site_;
};

// A bare HTTP CONNECT proxy on loopback, as many networks put between the
// program and the update site. It tunnels to loopback ports only.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  // Tunnels opened so far.
  int tunnels() const { return tunnels_.load(); }

 private:
  void accept_loop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> tunnels_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

std::string sha256_hex(const std::string& bytes);
std::string random_bytes(std::size_t n);

}  // namespace zavc::test
