// The program's one writer of settings.txt. Every area hands it a change of
// its own keys; the writes run in the background one at a time, and changes
// made while one is under way are folded into the next: one load, each
// change in the order made, one save. Two areas changing their keys at once
// thus both land, and no write on the UI thread waits for the disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::settings {

class SettingsWriter : public std::enable_shared_from_this<SettingsWriter> {
 public:
  using Change = std::function<void(Settings&)>;
  // Queues a job; false when it will not run (the run is ending).
  using Background = std::function<bool(std::function<void()>)>;
  // Applies the folded changes to the stored record and saves it.
  using Store = std::function<Result<void>(const Change&)>;

  // settings.txt in `data_dir`, through `update_settings`.
  static std::shared_ptr<SettingsWriter> create(std::filesystem::path data_dir, Background background);
  static std::shared_ptr<SettingsWriter> create(Background background, Store store);
  // settings.txt in `data_dir`, written on the runtime's blocking pool.
  static std::shared_ptr<SettingsWriter> on_pool(std::filesystem::path data_dir, const core::Executor& executor);

  // What a failed save logs unless the caller names its own warning.
  static constexpr std::string_view k_not_saved = "настройки не сохранены";

  // Any thread. Without a runner the write happens here rather than be lost.
  // A failed save logs `warning` (each distinct one of a folded write once);
  // an empty warning drops the result.
  void change(Change change, std::string_view warning = k_not_saved);
  // Blocks until every change made so far is stored (tests, the run's end);
  // false when the time ran out first.
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  SettingsWriter(Background background, Store store) : background_(std::move(background)), store_(std::move(store)) {}
  void drain();

  Background background_;
  Store store_;
  std::mutex mutex_;
  std::condition_variable idle_;
  struct Pending {
    Change change;
    std::string warning;
  };
  std::vector<Pending> pending_;
  bool running_ = false;
};

}  // namespace zavc::settings
