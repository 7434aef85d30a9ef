#include "ui/call_overlay/overlay_controller.hpp"

#include <QQuickWindow>
#include <QTimer>

#include "area/screen_monitors.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/call_overlay.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::call_overlay {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
constexpr auto k_monitors_for = std::chrono::seconds(5);

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

struct OverlayController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create() {
    std::shared_ptr<Window> w(new Window());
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
  if (!ports_.monitors) ports_.monitors = area::screen_monitors;
  if (!ports_.unix_ms) {
    ports_.unix_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
}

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
  return !window_ && !preview && !lingering && !call_settling &&
         !(ports_.participants && !ports_.participants().empty());
}

void OverlayController::start_preview(Clock::time_point now) {
  preview_until_ = now + k_preview_for;
  monitors_loaded_at_.reset();
  applied_position_.reset();
}

void OverlayController::placement_changed() { applied_position_.reset(); }

void OverlayController::tick(Clock::time_point now) {
  if (ports_.send_speakers) ports_.send_speakers(now);

  const Placement placement = ports_.placement ? ports_.placement() : Placement{};
  const bool preview = preview_until_ && now < *preview_until_;
  std::vector<Participant> people = ports_.participants ? ports_.participants() : std::vector<Participant>{};
  if (people.empty() && preview) people = preview_people(ports_.unix_ms());
  bool present = !people.empty();
  if (present) {
    last_present_ = now;
  } else {
    present = last_present_ && now - *last_present_ < k_present_linger;
  }
  const std::vector<Row> rows = hold_.rows(people, now);
  const bool in_view = ports_.app_in_view && ports_.app_in_view();

  switch (decide(placement, present, preview, in_view)) {
    case Decision::Drop:
      if (window_) {
        window_->window().hide();
        // Let go outside this tick: a window is not deleted under its own handlers.
        QTimer::singleShot(0, [w = std::move(window_)] {});
        window_.reset();
      }
      return;
    case Decision::Keep:
      if (window_) update(rows, preview);
      return;
    case Decision::Show:
      break;
  }
  if (!window_) {
    auto made = Window::create();
    if (!made) {
      ZLOG_WARN(k_log, "оверлей звонка не создался", log::kv("error", made.error().full()));
      return;
    }
    window_ = *made;
    update(rows, preview);
    window_->window().show();
    if (!window_->window().isVisible()) {
      ZLOG_WARN(k_log, "оверлей звонка не показался", log::kv("error", "окно не на экране"));
      window_.reset();
      return;
    }
    applied_position_.reset();
  } else {
    update(rows, preview);
    if (!window_->window().isVisible()) window_->window().show();
  }
  place(now);
}

void OverlayController::update(const std::vector<Row>& rows, bool preview) {
  CallOverlayFacade& f = *window_->facade;
  std::vector<CallOverlayRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    // A peer names itself by its computer ("vm"); the book names the person.
    const std::string known = ports_.book_name && !r.label.empty() ? ports_.book_name(r.label) : std::string();
    out.push_back({q(account::forms::ids_with_spaces(r.label)), q(known.empty() ? r.name : known), r.speaking});
  }
  f.rows().set_rows(std::move(out));
  const bool mic_on = !ports_.mic_on || ports_.mic_on();
  f.set_mic_off_notice(!mic_on && !preview);
}

void OverlayController::place(Clock::time_point now) {
  if (!monitors_loaded_at_ || now - *monitors_loaded_at_ > k_monitors_for) {
    if (auto list = ports_.monitors()) monitors_ = std::move(*list);
    monitors_loaded_at_ = now;
  }
  QQuickWindow& w = window_->window();
  const double scale = w.devicePixelRatio() > 0 ? w.devicePixelRatio() : 1.0;
  // The height the window asks for: the window system may not have resized it yet.
  const auto width = static_cast<std::int64_t>(250 * scale);
  const auto height = static_cast<std::int64_t>(window_->facade->window_height() * scale);
  const auto at = overlay_position(monitors_, ports_.placement ? ports_.placement() : Placement{}, width, height);
  if (applied_position_ == at) return;
  w.setPosition(static_cast<int>(at.first / scale), static_cast<int>(at.second / scale));
  applied_position_ = at;
}

}  // namespace zavc::ui::call_overlay
