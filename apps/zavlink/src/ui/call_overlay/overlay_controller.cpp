/*
 * Turns the state of the call into an overlay window, one tick at a time. A tick sends the speaker
 * lists, reads placement and people, and lets decide() choose between dropping, keeping and
 * showing the window; update() then fills the rows and place() moves it. Outside events only set
 * or clear time stamps and the cached position, which the next tick and resting() read. The window
 * is made on demand, so window_ may be null between ticks, while update() and place() need it set.
 */
#include "ui/call_overlay/overlay_controller.hpp"

#include <QQuickWindow>
#include <QTimer>

#include "area/screen_monitors.hpp"
#include "area/services.hpp"
#include "model/address_book.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/call_overlay.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::call_overlay {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
// How long a monitor list is reused before place() reads it again.
constexpr auto k_monitors_for = std::chrono::seconds(5);

QString q(const std::string& s) { return QString::fromStdString(s); }

// The number of a device ID text ("123 456 789", "123-456-789"), if it is one.
std::optional<std::uint32_t> id_number(std::string_view text) {
  std::uint32_t n = 0;
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Stopping at nine digits also keeps `n` in range: 999999999 fits in 32 bits.
      if (++digits > 9) return std::nullopt;
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c != ' ' && c != '-') {
      return std::nullopt;
    }
  }
  // "482-913-053" gives 482913053; "1" and an empty text give nothing.
  return digits == 9 ? std::optional<std::uint32_t>(n) : std::nullopt;
}

}  // namespace

struct OverlayController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create() {
    std::shared_ptr<Window> w(new Window());
    // The facade exists before build(), because the spec passes it in as the initial `overlay`
    // property.
    w->facade = &w->own<CallOverlayFacade>();
    WindowSpec spec;
    spec.type = QStringLiteral("CallOverlay");
    spec.app_icon = false;
    spec.initial.insert(QStringLiteral("overlay"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
    ZAVC_TRY(w->build(spec));
    return w;
  }
  CallOverlayFacade* facade = nullptr;

 private:
  Window() = default;
};

OverlayController::OverlayController(OverlayPorts ports) : ports_(std::move(ports)) {
  // Filled in here so that place() can call it without a check.
  if (!ports_.monitors) ports_.monitors = area::screen_monitors;
}

std::vector<Participant> OverlayController::participants() const {
  return ports_.call ? ports_.call->participants() : std::vector<Participant>{};
}

Placement OverlayController::placement() const { return ports_.window ? ports_.window->placement() : Placement{}; }

OverlayController::~OverlayController() {
  if (window_) window_->window().hide();
}

CallOverlayFacade* OverlayController::facade() const { return window_ ? window_->facade : nullptr; }
UiWindow* OverlayController::window() const { return window_.get(); }
bool OverlayController::shown() const { return window_ && window_->window().isVisible(); }

bool OverlayController::resting(Clock::time_point now) const {
  const bool preview = preview_until_ && now < *preview_until_;
  const bool lingering = last_present_ && now - *last_present_ < k_present_linger;
  const bool call_settling = call_changed_at_ && now - *call_changed_at_ < k_call_settle;
  // An existing window alone prevents rest, since only a further tick can take it down. The hubs
  // are asked last, when nothing else has settled the answer.
  return !window_ && !preview && !lingering && !call_settling && participants().empty();
}

void OverlayController::start_preview(Clock::time_point now) {
  preview_until_ = now + k_preview_for;
  // Forgetting the load time makes the next place() read the monitors at once instead of up to 5 s
  // later.
  monitors_loaded_at_.reset();
  applied_position_.reset();
}

// place() skips a move to the spot it last applied; clearing that spot makes it set the position
// again even if the result is equal.
void OverlayController::placement_changed() { applied_position_.reset(); }

void OverlayController::tick(Clock::time_point now) {
  // Ahead of every early return, so the lists go out even with the overlay switched off.
  if (ports_.call) ports_.call->send_speakers(now);

  const Placement placement = this->placement();
  const bool preview = preview_until_ && now < *preview_until_;
  std::vector<Participant> people = participants();
  // Sample people only fill an empty call; real participants take precedence during a preview.
  if (people.empty() && preview) {
    people = preview_people(ports_.services ? ports_.services->clock().unix_ms() : core::system_clock().unix_ms());
  }
  bool present = !people.empty();
  if (present) {
    last_present_ = now;
  } else {
    // Bridges short gaps. With a linger of one second, people last seen at 400 ms still count at
    // 600 ms, but not at 1700 ms.
    present = last_present_ && now - *last_present_ < k_present_linger;
  }
  const std::vector<Row> rows = hold_.rows(people, now);
  const bool in_view = ports_.window && ports_.window->app_in_view();
  const bool other_way = !ports_.window || ports_.window->other_way_back();
  const bool out_of_view = present && !in_view && !preview;

  switch (decide(placement, present, preview, in_view, other_way)) {
    case Decision::Drop:
      if (window_) {
        // Hidden at once, as the object itself lives on until the event loop runs the queued
        // lambda.
        window_->window().hide();
        // Let go outside this tick: a window is not deleted under its own handlers.
        QTimer::singleShot(0, [w = std::move(window_)] {});
        window_.reset();
      }
      return;
    case Decision::Keep:
      // Keep refreshes an existing window but neither makes, shows nor moves one.
      if (window_) update(rows, preview, out_of_view);
      return;
    case Decision::Show:
      break;
  }
  if (!window_) {
    auto made = Window::create();
    if (!made) {
      // window_ stays null, so the next tick that decides Show tries again.
      ZLOG_WARN(k_log, "оверлей звонка не создался", log::kv("error", made.error().full()));
      return;
    }
    window_ = *made;
    QObject::connect(window_->facade, &CallOverlayFacade::clicked, window_->facade, [this] {
      ZLOG_INFO(k_log, "оверлей звонка: назад к звонку");
      if (ports_.window) ports_.window->bring_back();
    });
    // Filled before show(), so the window first appears with its rows and notices.
    update(rows, preview, out_of_view);
    window_->window().show();
    if (!window_->window().isVisible()) {
      ZLOG_WARN(k_log, "оверлей звонка не показался", log::kv("error", "окно не на экране"));
      window_.reset();
      return;
    }
    // The cached spot belonged to an earlier window; left in place, an equal result would leave
    // this one unplaced.
    applied_position_.reset();
  } else {
    update(rows, preview, out_of_view);
    if (!window_->window().isVisible()) window_->window().show();
  }
  // Comes after update(), because the height depends on the rows and notices.
  place(now);
}

void OverlayController::update(const std::vector<Row>& rows, bool preview, bool out_of_view) {
  CallOverlayFacade& f = *window_->facade;
  std::vector<Row> shown = rows;
  for (auto& r : shown) {
    // A peer names itself by its computer ("vm"); the book names the person.
    const auto number = ports_.book ? id_number(r.label) : std::nullopt;
    // An empty result keeps the name the peer sent: "vm" gives way only when the book has a name
    // for the ID.
    const std::string known = number ? ports_.book->name_of(*number) : std::string();
    r.label = account::forms::ids_with_spaces(r.label);
    if (!known.empty()) r.name = known;
  }
  // Runs after the book's names and the spaced IDs are in: two peers called "vm" become "vm · 858
  // 708 598" and "vm · 111 222 333", while one the book calls "Анна" needs no ID.
  tell_namesakes_apart(shown);
  std::vector<CallOverlayRow> out;
  out.reserve(shown.size());
  for (const auto& r : shown) out.push_back({q(r.label), q(r.name), r.speaking});
  f.rows().set_rows(std::move(out));
  const bool mic_on = !ports_.call || ports_.call->mic_on();
  f.set_mic_off_notice(!mic_on && !preview);
  f.set_back_notice(out_of_view);
}

void OverlayController::place(Clock::time_point now) {
  if (!monitors_loaded_at_ || now - *monitors_loaded_at_ > k_monitors_for) {
    if (auto list = ports_.monitors()) monitors_ = std::move(*list);
    // Stamped even when reading fails: the old list stays in use and the next try waits its turn.
    monitors_loaded_at_ = now;
  }
  QQuickWindow& w = window_->window();
  // Sizes are multiplied by the scale for overlay_position() and its result is divided by it for
  // Qt: at scale 2 the width is 500, and x 3000 becomes 1500. The fallback of 1.0 avoids dividing
  // by zero.
  const double scale = w.devicePixelRatio() > 0 ? w.devicePixelRatio() : 1.0;
  // The height the window asks for: the window system may not have resized it yet.
  const auto width = static_cast<std::int64_t>(250 * scale);
  const auto height = static_cast<std::int64_t>(window_->facade->window_height() * scale);
  const auto at = overlay_position(monitors_, placement(), width, height);
  // Compares with the last spot applied, not with where the window is now, so an unchanged target
  // causes no move.
  if (applied_position_ == at) return;
  w.setPosition(static_cast<int>(at.first / scale), static_cast<int>(at.second / scale));
  applied_position_ = at;
}

}  // namespace zavc::ui::call_overlay
