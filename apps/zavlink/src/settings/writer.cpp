#include "settings/writer.hpp"

#include <algorithm>

#include "zavc/core/log.hpp"

namespace zavc::settings {

std::shared_ptr<SettingsWriter> SettingsWriter::create(std::filesystem::path data_dir, Background background) {
  return create(std::move(background),
                [dir = std::move(data_dir)](const Change& change) { return update_settings(dir, change); });
}

std::shared_ptr<SettingsWriter> SettingsWriter::create(Background background, Store store) {
  return std::shared_ptr<SettingsWriter>(new SettingsWriter(std::move(background), std::move(store)));
}

std::shared_ptr<SettingsWriter> SettingsWriter::on_pool(std::filesystem::path data_dir,
                                                        const core::Executor& executor) {
  return create(std::move(data_dir), [executor](std::function<void()> job) {
    return core::blocking_pool_of(executor).submit(std::move(job));
  });
}

void SettingsWriter::change(Change change, std::string_view warning) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(change), std::string(warning)});
    if (running_) return;
    running_ = true;
  }
  if (background_ && background_([self = shared_from_this()] { self->drain(); })) return;
  drain();
}

void SettingsWriter::drain() {
  for (;;) {
    std::vector<Pending> batch;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      batch.swap(pending_);
    }
    auto saved = store_([&batch](Settings& s) {
      for (const auto& p : batch) p.change(s);
    });
    if (saved) continue;
    std::vector<std::string_view> said;
    for (const auto& p : batch) {
      if (p.warning.empty() || std::find(said.begin(), said.end(), p.warning) != said.end()) continue;
      said.push_back(p.warning);
      ZLOG_WARN("zavlink_poc::gui", p.warning, log::kv("error", saved.error().full()));
    }
  }
}

bool SettingsWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !running_ && pending_.empty(); });
}

}  // namespace zavc::settings
