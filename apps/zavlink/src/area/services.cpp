/*
 * Implements the areas' services on the runtime's blocking pool, Qt and the platform layer. Work
 * usually leaves through background and returns to the UI thread through post; both report by
 * their result whether the closure was accepted.
 */
#include "area/services.hpp"

#include <QTimer>
#include <ctime>

#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::area {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

class DesktopServices final : public Services {
 public:
  explicit DesktopServices(core::Executor executor) : executor_(std::move(executor)) {}

  bool background(std::function<void()> job) override {
    // The job is moved into the pool, so after a false result the caller has to keep no hope of it
    // running later.
    if (core::blocking_pool_of(executor_).submit(std::move(job))) return true;
    ZLOG_WARN(k_log, "работа не запущена: пул остановлен");
    return false;
  }
  bool post(std::function<void()> fn) override { return ui::post(std::move(fn)); }
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // Without a context object the timer belongs to the calling thread, which needs a running Qt
    // event loop for it to fire.
    QTimer::singleShot(delay, std::move(fn));
  }
  const core::Clock& clock() const override { return core::system_clock(); }
  std::int64_t utc_offset() const override {
    const std::time_t t = std::time(nullptr);
    // Taken afresh on each call, so the offset follows a daylight saving change while the program
    // runs.
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
  }
  std::optional<std::vector<std::string>> pick_files() override {
    auto picked = macos::pick_files();
    // A cancelled dialog stays distinct from an empty list.
    if (!picked) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& p : *picked) out.push_back(p.string());
    return out;
  }
  void open_folder(const std::string& dir) override { macos::open_path(dir); }
  std::string downloads_dir() const override { return macos::downloads_dir().string(); }
  void notify(const std::string& title, const std::string& text) override { macos::notify(title, text); }

 private:
  core::Executor executor_;
};

}  // namespace

std::shared_ptr<Services> desktop_services(core::Executor executor) {
  return std::make_shared<DesktopServices>(std::move(executor));
}

}  // namespace zavc::area
