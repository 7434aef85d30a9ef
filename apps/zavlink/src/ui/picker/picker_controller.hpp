// The one share picker of the run: opened by whoever is about to show a
// screen or a window, it belongs to that opener until it closes and hands
// the user's pick to the opener's action. While open, a 500 ms tick renews
// the visible tab's thumbnails every 2 s (one pool job per pass) and lists
// the sources again every 6 s, keeping pictures and the selection.
// UI thread only, except the preview job.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/picker/logic.hpp"
#include "zavc/core/error.hpp"
#include "zavc/ui/states.hpp"

class QTimer;

namespace zavc::ui {
class SharePickerFacade;
class UiWindow;
}  // namespace zavc::ui

namespace zavc::area {
class Services;
}

namespace zavc::ui::picker {

// A source as the log shows it: "экран 1", "окно 4194305".
std::string describe(const ShareSource& s);

struct Pick {
  ShareSource source;
  bool protect = false;
  std::uint8_t quality = 1;
};

// The desktop the picker lists and pictures: the displays, the program
// windows and their capture.
class SourceDesktop {
 public:
  virtual ~SourceDesktop() = default;
  virtual Desktop read() const = 0;
  // A minimised or off-screen window.
  virtual bool window_hidden(std::uint64_t window) const = 0;
  // One thumbnail (480 × 270 box); called on the pool.
  virtual std::optional<QImage> thumbnail(const ShareSource& source) const = 0;
  // The monitors the picker window is placed on, in pixels of the root
  // window; by default those of read().
  virtual Result<std::vector<macos::MonitorChoice>> screens() const { return read().monitors; }
  // Grows whenever the monitors may have changed; the open picker is then
  // placed again.
  virtual std::uint64_t changes() const { return 0; }
};

// The platform's desktop.
std::shared_ptr<SourceDesktop> platform_desktop();

struct PickerDeps {
  // Default the platform's.
  std::shared_ptr<SourceDesktop> desktop;
  // The pool the thumbnails are taken on, and the way back.
  std::shared_ptr<area::Services> services;
  int tick_ms = 500;
  int pick_delay_ms = 150;  // the action runs after the picker has closed
};

struct OpenRequest {
  std::string owner;  // "host-start", "switch", "w:<key>"
  bool change_mode = false;
  std::optional<ShareSource> current;  // shown now (change mode)
  std::string audience;
  std::uint8_t quality = 1;
  bool protect = false;  // the switch's first state
  std::function<void(Pick)> action;
};

class PickerController : public std::enable_shared_from_this<PickerController> {
 public:
  static std::shared_ptr<PickerController> create(PickerDeps deps);
  ~PickerController();
  PickerController(const PickerController&) = delete;
  PickerController& operator=(const PickerController&) = delete;

  // Opens the picker (or takes over the open one); an error when the window
  // cannot be built.
  Result<void> open(OpenRequest request);
  void close();
  // Closes the picker when it belongs to this opener, which has nobody
  // left to show to; its pick action goes uncalled.
  void close_if_owned_by(const std::string& owner);
  bool is_open() const { return open_ != nullptr; }
  // Who opened the picker; empty when none is open.
  std::string owner() const;

  SharePickerFacade* facade() const;
  UiWindow* window() const;

  // The refresh steps, public for tests.
  void on_tick();
  void refresh_tick(bool force);
  void preview_pass(bool all);
  bool preview_busy() const { return preview_busy_; }
  std::uint32_t tick_count() const { return tick_count_; }
  void set_tick_count(std::uint32_t n) { tick_count_ = n; }

 private:
  struct Open;
  struct Window;
  explicit PickerController(PickerDeps deps);
  SourceLists list(const std::optional<ShareSource>& current) const;
  void show_lists(const SourceLists& lists, bool keep_pictures);
  void apply_preview(PickerTab tab, std::size_t row, const ShareSource& source, std::optional<QImage> picture);
  void on_pick(PickerTab tab, int index);
  // The sources listed on a tab.
  const std::vector<ShareSource>& sources(PickerTab tab) const;
  void note_first_previews();
  // Puts the window where it covers no window of the program that stays on
  // top, inside its monitor, and tells the frame of a shared area to leave
  // it out.
  void place();
  void follow_window();

  PickerDeps deps_;
  std::unique_ptr<Open> open_;

  std::optional<ShareSource> last_source_;  // the last pick, selected first next time
  std::uint32_t tick_count_ = 0;
  bool preview_busy_ = false;
};

// The picker's size as it opens, and the least it is made to fit beside the
// session panel, in points.
inline constexpr Size k_picker_size{920, 700};
inline constexpr Size k_picker_least{720, 480};

}  // namespace zavc::ui::picker
