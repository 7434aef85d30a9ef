// Stand-ins a test puts into the run's real registries and services: a call
// and a session whose state the test sets and whose actions it writes down,
// and services whose pool, posts, timers and clock move only when the test
// says.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area/services.hpp"
#include "model/call.hpp"
#include "model/session_registry.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/fs.hpp"

namespace zavc::area::testing {

// What the fakes did, in order, as "<name> <action>" lines.
using Log = std::vector<std::string>;

class FakeCall final : public model::Call {
 public:
  FakeCall(model::CallState state, std::string name = {}, Log* log = nullptr)
      : state_(std::move(state)), name_(std::move(name)), log_(log) {}
  model::CallState state() const override { return state_; }
  void hang_up() override {
    ++ends;
    note("hang_up");
  }
  void set_mic(bool on) override { note(on ? "mic on" : "mic off"); }
  model::Handed send_chat(const std::string& text) override {
    note("chat " + text);
    return model::Handed::Sent;
  }
  model::Handed send_files(std::vector<std::string> paths) override {
    note("files " + std::to_string(paths.size()));
    return model::Handed::Sent;
  }
  void request_control() override { note("request_control"); }
  void take_control_back() override { note("take_control_back"); }
  void show_screen(bool on) override { note(on ? "show_screen on" : "show_screen off"); }
  void stage_input(const model::StageInput&) override {}
  void close_session() override { note("close_session"); }

  model::CallState state_;
  int ends = 0;

 private:
  void note(const std::string& what) {
    if (log_) log_->push_back(name_ + " " + what);
  }
  std::string name_;
  Log* log_;
};

class FakeSession final : public model::Session {
 public:
  FakeSession(model::SessionEntry entry, std::string name = {}, Log* log = nullptr)
      : entry_(std::move(entry)), name_(std::move(name)), log_(log) {}
  model::SessionEntry entry() const override { return entry_; }
  void reopen() override { note("reopen"); }
  void close_session() override { note("close"); }
  void set_picture_out(bool out) override { note(out ? "picture out" : "picture back"); }

  model::SessionEntry entry_;

 private:
  void note(const std::string& what) {
    if (log_) log_->push_back(name_ + " " + what);
  }
  std::string name_;
  Log* log_;
};

// Pool jobs and posts wait in one queue until run(), or with `at_once` run
// where they are handed in (a pool job as the test's own disk work);
// timers wait until fire(); the clock is a manual one.
class ManualServices final : public Services {
 public:
  bool background(std::function<void()> job) override {
    if (at_once) {
      const core::DiskAllowed test_disk;
      job();
      return true;
    }
    queue.push_back(std::move(job));
    return true;
  }
  bool post(std::function<void()> fn) override {
    if (!loop_running) return false;
    if (at_once) {
      fn();
      return true;
    }
    queue.push_back(std::move(fn));
    return true;
  }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    timers.emplace_back(delay, std::move(fn));
  }
  const core::Clock& clock() const override { return manual_clock; }
  std::int64_t utc_offset() const override { return 0; }
  std::optional<std::vector<std::string>> pick_files() override { return picked; }
  void open_folder(const std::string& dir) override { opened.push_back(dir); }
  std::string downloads_dir() const override { return downloads; }
  void notify(const std::string& title, const std::string& text) override { notices.emplace_back(title, text); }

  // Runs what is queued, and what that queues, until nothing is left.
  void run() {
    while (!queue.empty()) {
      auto fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
  // Fires the timers set so far.
  void fire() {
    auto due = std::exchange(timers, {});
    for (auto& [delay, fn] : due) fn();
  }

  bool at_once = false;
  // False: posts are dropped, as once the UI loop has ended.
  bool loop_running = true;
  std::deque<std::function<void()>> queue;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  core::ManualClock manual_clock;
  std::optional<std::vector<std::string>> picked;
  std::vector<std::string> opened;
  std::string downloads = "/home/a/Загрузки/Zavlink";
  std::vector<std::pair<std::string, std::string>> notices;
};

}  // namespace zavc::area::testing
