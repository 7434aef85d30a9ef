/*
 * Runs the picker window from opening to pick. Opening lists the sources, fills the window's
 * facade and keeps the state of this opening in `open_`; a timer then renews the lists and
 * pictures until a pick or a close takes that state away. The lists in `open_` and the rows of the
 * facade's models run in parallel, so an index from the window names the same source in both and
 * the two must be replaced together. Pictures are taken by a background job and posted back one by
 * one. Callbacks hold the controller weakly and look at `open_` again, because the picker may have
 * closed in between.
 */
#include "ui/picker/picker_controller.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <unistd.h>

#include <chrono>
#include <cmath>

#include "area/peer_label.hpp"
#include "area/screen_monitors.hpp"
#include "area/services.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/platform/frame.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/share_picker.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::picker {

namespace {

constexpr std::string_view k_log = "zavlink_poc::share_pick";
constexpr std::uint32_t k_thumb_w = 480, k_thumb_h = 270;
// Between the picker and a window it keeps clear of, in points.
constexpr int k_gap = 8;
// The name the frame of a shared area knows the picker's window by.
const std::string k_frame_owner = "share-picker";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Rounds to the nearest pixel, halves away from zero: 533 points at scale 1.5 are 799.5, which
// gives 800.
std::int32_t to_px(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// The program's other windows that stay above the rest (the session panel):
// where they are, title bar included, in pixels.
std::vector<Rect> on_top_windows(const QWindow& except) {
  std::vector<Rect> out;
  for (const QWindow* w : QGuiApplication::topLevelWindows()) {
    if (w == &except || !w->isVisible() || !w->flags().testFlag(Qt::WindowStaysOnTopHint)) continue;
    const QRect g = w->frameGeometry();
    // Each window is converted with its own ratio, as it may be on a screen with another scale: x
    // 100 at ratio 2 becomes 200.
    const double s = w->devicePixelRatio();
    out.push_back({to_px(g.x() * s), to_px(g.y() * s), to_px(g.width() * s), to_px(g.height() * s)});
  }
  return out;
}

PickerSource row_of(const TileRow& r) {
  PickerSource p;
  p.title = q(r.title);
  p.subtitle = q(r.subtitle);
  p.is_shown = r.is_current;
  p.is_window = r.is_window;
  return p;
}

class PlatformDesktop final : public SourceDesktop {
 public:
  Desktop read() const override {
    Desktop d;
    d.monitors = macos::monitor_choices();
    d.windows = macos::list_windows(macos::k_on_screen_only | macos::k_exclude_desktop, 0);
    d.own_pid = ::getpid();
    return d;
  }
  bool window_hidden(std::uint64_t id) const override {
    // Any other state counts as not hidden.
    return std::holds_alternative<macos::WindowHidden>(macos::window_state(id));
  }
  std::optional<QImage> thumbnail(const ShareSource& s) const override {
    std::optional<mac_capture::CapturedFrame> frame;
    if (const auto* screen = std::get_if<ShareSource::Screen>(&s.what)) {
      frame = mac_capture::display_thumbnail(screen->monitor, k_thumb_w, k_thumb_h);
    } else {
      frame = mac_capture::window_thumbnail(std::get<ShareSource::Window>(s.what).id, k_thumb_w, k_thumb_h);
    }
    // The byte count must match the size exactly, since QImage reads the buffer by width and
    // height alone: a 480 × 270 frame has to hold 518400 bytes. Anything else counts as no
    // picture.
    if (!frame || frame->width == 0 || frame->height == 0 ||
        frame->data.size() != std::size_t{frame->width} * frame->height * 4)
      return std::nullopt;
    QImage image(frame->data.data(), static_cast<int>(frame->width), static_cast<int>(frame->height),
                 static_cast<qsizetype>(frame->width) * 4, QImage::Format_RGBA8888);
    return image.copy();  // the frame's bytes go with it
  }
  Result<std::vector<macos::MonitorChoice>> screens() const override { return area::screen_monitors(); }
  std::uint64_t changes() const override { return macos::display_changes(); }
};

}  // namespace

std::shared_ptr<SourceDesktop> platform_desktop() { return std::make_shared<PlatformDesktop>(); }

// Names the source by number, so window titles do not get into the log through it.
std::string describe(const ShareSource& s) {
  if (const auto* screen = std::get_if<ShareSource::Screen>(&s.what))
    return "экран " + std::to_string(static_cast<int>(screen->monitor));
  return "окно " + std::to_string(std::get<ShareSource::Window>(s.what).id);
}

struct PickerController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create() {
    std::shared_ptr<Window> w(new Window());
    w->facade = &w->own<SharePickerFacade>();
    WindowSpec spec;
    spec.type = QStringLiteral("SharePicker");
    spec.initial.insert(QStringLiteral("picker"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
    ZAVC_TRY(w->build(spec));
    // on_close is looked up at each close, so it can be set after the window is built and may stay
    // empty. The filter has a raw pointer because a shared one would make the window keep itself
    // alive.
    w->window().installEventFilter(&w->own<CloseWatch>([raw = w.get()] {
      if (raw->on_close) raw->on_close();
    }));
    return w;
  }
  SharePickerFacade* facade = nullptr;
  std::function<void()> on_close;

 private:
  Window() = default;
};

// What one opening holds; a null `open_` means there is no picker. Taking an open picker over
// replaces all of this and reuses just the window, so the earlier owner's action and timer go with
// the old state.
struct PickerController::Open {
  std::string owner;
  SourceLists lists;
  std::optional<ShareSource> current;
  std::shared_ptr<Window> window;
  std::function<void(Pick)> action;
  std::unique_ptr<QTimer> timer;
  std::chrono::steady_clock::time_point opened_at = std::chrono::steady_clock::now();
  bool previews_logged = false;    // the first pass's pictures, once per opening
  std::uint64_t screens_seen = 0;  // the monitors' change count it was placed for
  QMargins placed_margins;         // the title bar and borders it was placed with
};

// The callbacks use weak_from_this, which needs a shared_ptr to own the controller.
std::shared_ptr<PickerController> PickerController::create(PickerDeps deps) {
  return std::shared_ptr<PickerController>(new PickerController(std::move(deps)));
}

PickerController::PickerController(PickerDeps deps) : deps_(std::move(deps)) {
  if (!deps_.desktop) deps_.desktop = platform_desktop();
}

PickerController::~PickerController() { close(); }

SharePickerFacade* PickerController::facade() const { return open_ ? open_->window->facade : nullptr; }
UiWindow* PickerController::window() const { return open_ ? open_->window.get() : nullptr; }

SourceLists PickerController::list(const std::optional<ShareSource>& current) const {
  return list_sources(deps_.desktop->read(), current,
                      [desktop = deps_.desktop](std::uint64_t id) { return desktop->window_hidden(id); });
}

// Reads `open_` unchecked: the caller must know that a picker is open. Any tab but Screens gives
// the windows.
const std::vector<ShareSource>& PickerController::sources(PickerTab tab) const {
  return tab == PickerTab::Screens ? open_->lists.screens : open_->lists.windows;
}

// When a picker is already open its window is taken over: the new request replaces the owner,
// lists, selection and action, and the earlier action is dropped without being run. The one
// failure is a window that cannot be created, and it comes before anything has changed.
Result<void> PickerController::open(OpenRequest request) {
  std::shared_ptr<Window> window;
  if (open_) {
    window = open_->window;
  } else {
    auto made = Window::create();
    if (!made) {
      ZLOG_WARN(k_log, "окно выбора экрана не создалось", log::kv("error", made.error().full()));
      return fail(made.error());
    }
    window = *made;
  }
  SourceLists lists = list(request.current);

  // The first selection: what is shown now, else the last pick, else the main display.
  std::optional<std::pair<PickerTab, int>> chosen;
  // A current source that is no longer listed does not fall back to the last pick; the selection
  // then goes to the main display.
  if (request.current) {
    chosen = find_source(lists, *request.current);
  } else if (last_source_) {
    chosen = find_source(lists, *last_source_);
  }
  if (!chosen) {
    const Desktop desktop = deps_.desktop->read();
    if (desktop.monitors) {
      const auto& m = *desktop.monitors;
      // Stays 0, the first monitor, when none is marked primary. The check against the listed
      // screens leaves nothing selected when there are none.
      std::size_t main = 0;
      for (std::size_t i = 0; i < m.size(); ++i) {
        if (m[i].primary) {
          main = i;
          break;
        }
      }
      if (main < lists.screens.size()) chosen = std::pair{PickerTab::Screens, static_cast<int>(main)};
    }
  }

  SharePickerFacade& f = *window->facade;
  auto rows = [](const std::vector<TileRow>& tiles) {
    std::vector<PickerSource> out;
    for (const auto& t : tiles) out.push_back(row_of(t));
    return out;
  };
  f.screens()->set_rows(rows(lists.screen_rows));
  f.windows()->set_rows(rows(lists.window_rows));
  f.set_change_mode(request.change_mode);
  // Whoever opened it may name a peer without a name by its ID twice.
  f.set_peer_name(q(account::forms::ids_with_spaces(area::without_repeated_id(request.audience))));
  f.set_current_source_label(request.current ? q(source_label(*request.current)) : QString());
  f.set_quality(request.quality);
  f.set_protected_display(request.protect);
  // The current tab is the one in view, whose previews the ticks renew; the selected tab is the
  // one the selected index belongs to. They start out equal and may differ later, so both are set.
  // Index -1 selects no tile.
  const PickerTab tab = chosen ? chosen->first : PickerTab::Screens;
  f.set_current_tab(tab);
  f.set_selected_tab(static_cast<int>(tab));
  f.set_selected_index(chosen ? chosen->second : -1);

  // Has to be read before `open_` is replaced below. It keeps a takeover from connecting the
  // window's signals a second time, which would run each handler twice per click.
  const bool fresh = open_ == nullptr;
  auto state = std::make_unique<Open>();
  state->owner = request.owner;
  state->lists = std::move(lists);
  state->current = request.current;
  state->window = window;
  state->action = std::move(request.action);
  state->timer = std::make_unique<QTimer>();
  state->timer->setInterval(deps_.tick_ms);
  // The controller owns the timer through `open_`; a shared pointer in its handler would keep the
  // controller alive for as long as the timer.
  std::weak_ptr<PickerController> weak = weak_from_this();
  QObject::connect(state->timer.get(), &QTimer::timeout, [weak] {
    if (auto self = weak.lock()) self->on_tick();
  });
  state->timer->start();
  state->screens_seen = deps_.desktop->changes();
  // On a takeover this destroys the earlier state and its timer; the window lives on through the
  // pointer in the new state.
  open_ = std::move(state);
  // A new window goes clear of the panel; one taken over stays where it is.
  if (fresh) place();

  if (fresh) {
    // The handlers take nothing from this request and find the state through `open_` when they
    // run, so they also serve a later owner of the same window.
    QObject::connect(&f, &SharePickerFacade::confirm, &f, [weak](int tab, int index) {
      if (auto self = weak.lock()) self->on_pick(static_cast<PickerTab>(tab), index);
    });
    QObject::connect(&f, &SharePickerFacade::cancel, &f, [weak] {
      ZLOG_INFO(k_log, "выбор экрана отменён");
      if (auto self = weak.lock()) self->close();
    });
    // A refresh asked for by the user is forced: the tiles and the pictures of both tabs are
    // renewed even when the listing is unchanged.
    QObject::connect(&f, &SharePickerFacade::refresh, &f, [weak] {
      if (auto self = weak.lock()) self->refresh_tick(true);
    });
    // The ticks take pictures for the tab in view, so a tab just brought up gets its own without
    // waiting for the next one.
    QObject::connect(&f, &SharePickerFacade::tab_changed, &f, [weak](int) {
      if (auto self = weak.lock()) self->preview_pass(false);
    });
    // The title bar's close is a cancel; the window goes after its own close event.
    window->on_close = [weak] {
      QTimer::singleShot(0, [weak] {
        auto self = weak.lock();
        if (!self || !self->open_) return;
        ZLOG_INFO(k_log, "выбор экрана закрыт крестиком");
        self->close();
      });
    };
    // The switch's value is read with the pick; a click on it alone asks for nothing.
    QObject::connect(&f, &SharePickerFacade::protected_toggled, &f, [](bool) {});
    ui::log_unconnected_actions(f);
    follow_window();
  }
  ZLOG_INFO(k_log, "окно «Демонстрация экрана»", log::kv("owner", open_->owner),
            log::kv("purpose", request.change_mode ? "Switch" : "Start"),
            log::kv("screens", open_->lists.screens.size()), log::kv("windows", open_->lists.windows.size()));
  QQuickWindow& w = window->window();
  if (w.windowState() == Qt::WindowMinimized) w.setWindowState(Qt::WindowNoState);
  w.show();
  if (!w.isVisible()) ZLOG_WARN(k_log, "окно выбора экрана не показалось");
  w.raise();
  w.requestActivate();
  // Both tabs, so the one not in view has pictures too when the user turns to it. If an earlier
  // pass is still running this does nothing, and the ticks follow up.
  preview_pass(true);
  return {};
}

void PickerController::follow_window() {
  QQuickWindow& w = open_->window->window();
  area::keep_frame_clear_of(w, k_frame_owner);
  // The window manager adds its title bar once the window is up: placed
  // again with it, when the first picture is on the screen.
  std::weak_ptr<PickerController> weak = weak_from_this();
  // Runs for one frame and then disconnects. The window is the connection's context, so the
  // captured reference cannot outlive it. Margins equal to those it was placed with need no second
  // placement.
  QObject::connect(
      &w, &QQuickWindow::frameSwapped, &w,
      [weak, &w] {
        auto self = weak.lock();
        if (self && self->open_ && w.frameMargins() != self->open_->placed_margins) self->place();
      },
      Qt::SingleShotConnection);
}

// place_picker works in pixels with the title bar included, Qt in points and with the content's
// size, so sizes are converted on the way in and back out. At scale 2 with a 28 point title bar, a
// content height of 600 goes in as 1256 pixels, and 1256 / 2 - 28 gives 600 again. Without
// readable monitors or a place, the window stays as it is.
void PickerController::place() {
  if (!open_) return;
  QQuickWindow& w = open_->window->window();
  auto monitors = deps_.desktop->screens();
  if (!monitors) {
    ZLOG_WARN(k_log, "окно выбора экрана: мониторы не прочитаны", log::kv("error", monitors.error().full()));
    return;
  }
  const double scale = w.devicePixelRatio();
  const QMargins m = w.frameMargins();
  const int frame_w = m.left() + m.right(), frame_h = m.top() + m.bottom();
  const Size want{to_px((k_picker_size.width + frame_w) * scale), to_px((k_picker_size.height + frame_h) * scale)};
  const Size least{to_px((k_picker_least.width + frame_w) * scale), to_px((k_picker_least.height + frame_h) * scale)};
  const auto at = place_picker(*monitors, on_top_windows(w), want, least, to_px(k_gap * scale));
  if (!at) return;
  // A frame larger than the space must not give a zero or negative size.
  const int width = std::max(1, to_px(at->width / scale) - frame_w);
  const int height = std::max(1, to_px(at->height / scale) - frame_h);
  // Beside the panel on a small screen it may be lower than it could be made by hand.
  w.setMinimumSize(QSize(std::min(width, static_cast<int>(w.minimumWidth())), std::min(height, 560)));
  w.resize(width, height);
  // The position is that of the frame's corner, title bar included, as place_picker counts it.
  w.setFramePosition(QPoint(to_px(at->x / scale), to_px(at->y / scale)));
  open_->placed_margins = m;
  area::tell_frame(w, k_frame_owner);
}

void PickerController::close() {
  // Withdrawn before the check for an open picker, so the area is given back in either case.
  mac_frame::set_clear_area(k_frame_owner, std::nullopt);
  if (!open_) return;
  if (!ui::loop_running()) {
    // No handler of the window can be running: it goes at once.
    auto state = std::move(open_);
    state->timer->stop();
    state->window->window().hide();
    return;
  }
  // From here `open_` is null: callbacks still on their way see a closed picker, and a new opening
  // makes a window of its own. The state is shared so that the empty handler below can hold it; it
  // is destroyed along with that handler.
  std::shared_ptr<Open> state(std::move(open_));
  state->timer->stop();
  state->action = nullptr;
  state->window->window().hide();
  // A click in the window may be what closes it: the window goes on the
  // next turn of the event loop, after its handler has returned.
  QTimer::singleShot(0, [state] {});
}

// Another owner's picker is left alone, so a caller need not know whether its own was taken over.
void PickerController::close_if_owned_by(const std::string& owner) {
  if (!open_ || open_->owner != owner) return;
  ZLOG_INFO(k_log, "выбор экрана закрыт: показывать больше некому", log::kv("owner", owner));
  close();
}

std::string PickerController::owner() const { return open_ ? open_->owner : std::string(); }

// The index comes from the window and is checked against the lists held now; one out of range, or
// a pick without an action, leaves the picker open.
void PickerController::on_pick(PickerTab tab, int index) {
  if (!open_) return;
  const auto& list = sources(tab);
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
  if (!open_->action) return;
  const SharePickerFacade& f = *open_->window->facade;
  // The source is copied because close gives up the lists that `list` refers to. A quality outside
  // 0 to 255 becomes 1; a plain cast would turn 300 into 44.
  Pick pick{list[static_cast<std::size_t>(index)], f.protected_display(),
            static_cast<std::uint8_t>(f.quality() >= 0 && f.quality() <= 255 ? f.quality() : 1)};
  // Taken out before close, which drops the action still in the state.
  auto action = std::move(open_->action);
  open_->action = nullptr;
  ZLOG_INFO(k_log, "выбрано, что показывать", log::kv("src", describe(pick.source)),
            log::kv("quality", static_cast<int>(pick.quality)), log::kv("protect", pick.protect));
  // Outlasts this opening: the next request without a current source starts with it selected.
  last_source_ = pick.source;
  close();
  // After the picker has gone: the action may open another one.
  QTimer::singleShot(deps_.pick_delay_ms, [action = std::move(action), pick = std::move(pick)] { action(pick); });
}

void PickerController::on_tick() {
  // The count runs on across openings, so the first listing may come early: opened at count 10, a
  // picker lists again two ticks later.
  ++tick_count_;
  // The monitors changed: a window now off them or under the panel is placed again.
  if (open_ && deps_.desktop->changes() != open_->screens_seen) {
    // Stored before placing, so one change of the monitors is handled once, even if no place is
    // found.
    open_->screens_seen = deps_.desktop->changes();
    const QQuickWindow& w = open_->window->window();
    const QRect g = w.frameGeometry();
    const double s = w.devicePixelRatio();
    const Rect at{to_px(g.x() * s), to_px(g.y() * s), to_px(g.width() * s), to_px(g.height() * s)};
    const auto monitors = deps_.desktop->screens();
    // A window the user has moved stays where it is as long as it is inside a monitor and covers
    // no on-top window.
    if (!monitors || !placed_well(*monitors, on_top_windows(w), at)) place();
  }
  switch (tick_step(tick_count_)) {
    case TickStep::Listing:
      refresh_tick(false);
      break;
    case TickStep::Previews:
      preview_pass(false);
      break;
    case TickStep::None:
      break;
  }
}

// Lists the sources again and keeps the selection on the same source rather than the same index:
// if window 7 was at index 2 and one before it has closed, index 1 is selected. A source that is
// gone leaves nothing selected instead of its neighbour.
void PickerController::refresh_tick(bool force) {
  if (!open_) return;
  SharePickerFacade& f = *open_->window->facade;
  std::optional<ShareSource> selected;
  {
    // Read while the old lists are still in place, since the index refers to them.
    const auto& list = sources(static_cast<PickerTab>(f.selected_tab()));
    const int i = f.selected_index();
    if (i >= 0 && static_cast<std::size_t>(i) < list.size()) selected = list[static_cast<std::size_t>(i)];
  }
  SourceLists fresh = list(open_->current);
  if (!open_) return;
  if (!force && !lists_changed(open_->lists, fresh)) return;
  show_lists(fresh, true);
  if (auto at = selected ? find_source(fresh, *selected) : std::nullopt) {
    f.set_selected_tab(static_cast<int>(at->first));
    f.set_selected_index(at->second);
  } else {
    f.set_selected_index(-1);
  }
  // Replaced after show_lists, which matches the old lists against the old rows to carry pictures
  // over, and before the preview pass, which takes its sources from here.
  open_->lists = std::move(fresh);
  preview_pass(force);
}

// Replaces both lists; a source listed before keeps its picture.
void PickerController::show_lists(const SourceLists& lists, bool keep_pictures) {
  SharePickerFacade& f = *open_->window->facade;
  // Old sources and old rows are read by the same index, so the search stops at the shorter of the
  // two. Tiles that find no earlier self start without a picture.
  auto carry = [&](const std::vector<ShareSource>& old_sources, PickerSourceModel& model,
                   const std::vector<ShareSource>& sources, const std::vector<TileRow>& tiles) {
    std::vector<PickerSource> rows;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      PickerSource row = row_of(tiles[i]);
      if (keep_pictures) {
        for (std::size_t k = 0; k < old_sources.size() && k < model.rows().size(); ++k) {
          if (!same_source(old_sources[k], sources[i])) continue;
          const auto& old = model.rows()[k];
          if (old.has_thumbnail) {
            row.thumbnail = old.thumbnail;
            row.has_thumbnail = true;
          }
          break;
        }
      }
      rows.push_back(std::move(row));
    }
    model.set_rows(std::move(rows));
  };
  carry(open_->lists.screens, *f.screens(), lists.screens, lists.screen_rows);
  carry(open_->lists.windows, *f.windows(), lists.windows, lists.window_rows);
}

// One pass runs at a time. The flag stays set until the job's last posted function clears it; a
// pass asked for meanwhile is dropped, not queued, and a later tick makes up for it.
void PickerController::preview_pass(bool all) {
  if (preview_busy_) return;
  preview_busy_ = true;
  if (!open_) {
    preview_busy_ = false;
    return;
  }
  struct Job {
    PickerTab tab;
    std::size_t row;
    ShareSource source;
  };
  std::vector<Job> jobs;
  const PickerTab shown = open_->window->facade->current_tab();
  for (const PickerTab tab : {PickerTab::Screens, PickerTab::Windows}) {
    if (!all && tab != shown) continue;
    const auto& list = sources(tab);
    for (std::size_t i = 0; i < list.size(); ++i) jobs.push_back({tab, i, list[i]});
  }
  std::weak_ptr<PickerController> weak = weak_from_this();
  // The job has its own copies of the sources and leaves `open_` and the models to the posted
  // functions. It holds the controller and the services weakly, so a slow capture does not keep
  // them alive.
  auto job = [weak, jobs = std::move(jobs), desktop = deps_.desktop, services = std::weak_ptr(deps_.services)] {
    auto post = [&services](std::function<void()> fn) {
      if (auto s = services.lock()) s->post(std::move(fn));
    };
    for (const auto& j : jobs) {
      auto picture = desktop->thumbnail(j.source);
      // The entry is captured by copy, as the job and its list may be gone when this runs.
      post([weak, j, picture = std::move(picture)]() mutable {
        if (auto self = weak.lock()) self->apply_preview(j.tab, j.row, j.source, std::move(picture));
      });
    }
    // Posted even when there was nothing to picture, so the flag is cleared after an empty pass
    // too.
    post([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->preview_busy_ = false;
      self->note_first_previews();
    });
  };
  // A job that was not taken on will never clear the flag; left set, it would block all later
  // passes.
  if (!deps_.services || !deps_.services->background(std::move(job))) preview_busy_ = false;
}

// How long the tiles waited for their pictures, for the log.
void PickerController::note_first_previews() {
  // Called at the end of each pass, but an opening is logged once. A takeover starts a new count,
  // as it makes a new state.
  if (!open_ || open_->previews_logged) return;
  open_->previews_logged = true;
  const SharePickerFacade& f = *open_->window->facade;
  int pictures = 0;
  for (const auto* model : {f.screens(), f.windows()}) {
    for (const auto& row : model->rows()) pictures += row.has_thumbnail ? 1 : 0;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - open_->opened_at);
  ZLOG_INFO(k_log, "превью в окне выбора готовы", log::kv("ms", ms.count()), log::kv("pictures", pictures),
            log::kv("tiles", open_->lists.screens.size() + open_->lists.windows.size()));
}

void PickerController::apply_preview(PickerTab tab, std::size_t row, const ShareSource& source,
                                     std::optional<QImage> picture) {
  if (!open_) return;
  const auto& list = sources(tab);
  // The lists may have changed since the picture was asked for. One taken of window 7 for row 2 is
  // dropped if row 2 now holds window 9; the next pass takes the new rows.
  if (row >= list.size() || !same_source(list[row], source)) return;
  PickerSourceModel& model = open_->window->facade->list(static_cast<int>(tab));
  if (row >= model.rows().size()) return;
  PickerSource r = model.rows()[row];
  if (picture) {
    r.thumbnail = std::move(*picture);
    r.has_thumbnail = true;
  } else {
    // With no new picture a window keeps the one it has, while a screen goes back to having none.
    if (r.is_window && r.has_thumbnail) return;
    r.has_thumbnail = false;
  }
  model.set_row(static_cast<int>(row), std::move(r));
}

}  // namespace zavc::ui::picker
