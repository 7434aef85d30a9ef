/*
 * Joins the overlay controller to the running program. HubCall gathers people, microphone state
 * and speaker lists from the call hubs, and MainWindowView answers where the overlay belongs and
 * whether the user can see the program. start() hands both to the controller and drives it with a
 * timer that stops itself once the controller rests. Settings and call signals note their change
 * in the controller first and then wake the timer. The callbacks hold raw pointers, so shutdown()
 * has to end them before the controller goes.
 */
#include "ui/call_overlay/overlay_area.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <optional>

#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "area/main_window_moves.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "settings/overlay_form.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/settings_page.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::call_overlay {

// `last` is input and output: the form is laid over it, so pass the same object each time. With
// "40" stored and "4x" typed next, offset_x stays 40; "99999" comes out as 10000.
Placement placement_on_page(ui::MainWindow& window, zavc::settings::Settings& last) {
  const ui::SettingsPageFacade& page = *window.settings();
  const zavc::settings::OverlayForm form{page.overlay_always(), page.overlay_corner(), page.overlay_monitor(),
                                         page.overlay_x_text().toStdString(), page.overlay_y_text().toStdString()};
  zavc::settings::apply_overlay_form(last, form);
  // The form has no field for the on/off switch, so it is copied apart from the rest.
  last.overlay = page.call_overlay_enabled();
  Placement p;
  p.enabled = last.overlay;
  p.always = last.overlay_always;
  p.corner = last.overlay_corner;
  p.offset_x = last.overlay_x;
  p.offset_y = last.overlay_y;
  p.monitor = last.overlay_monitor;
  return p;
}

namespace {

// The call on the run's hubs.
class HubCall final : public OverlayCall {
 public:
  explicit HubCall(std::vector<std::shared_ptr<zavc::calls::CallHub>> hubs) : hubs_(std::move(hubs)) {}
  std::vector<Participant> participants() const override {
    std::vector<Participant> out;
    for (const auto& hub : hubs_) {
      // Lists are joined hub after hub without removing repeats, so hubs_ must hold no hub twice,
      // and no null.
      for (const auto& p : zavc::calls::collect_participants(*hub)) out.push_back({p.id, p.name, p.level});
    }
    return out;
  }
  // The microphone of the hub that carries the call; the real one otherwise.
  bool mic_on() const override {
    for (const auto& hub : hubs_) {
      // The first hub with a link decides alone: a host hub without links is passed over, and a
      // linked viewer hub with its microphone off gives false.
      if (!hub->links().empty()) return hub->mic_enabled.load();
    }
    // Without links the first hub answers; without hubs the microphone counts as on, so no muted
    // notice appears.
    return hubs_.empty() || hubs_.front()->mic_enabled.load();
  }
  void send_speakers(Clock::time_point now) override {
    for (const auto& hub : hubs_) zavc::calls::send_speaker_lists(*hub, now);
  }

 private:
  std::vector<std::shared_ptr<zavc::calls::CallHub>> hubs_;
};

// The settings page's place and whether the main window is in front; the
// call view and the tray's icon through their areas.
class MainWindowView final : public OverlayWindow {
 public:
  MainWindowView(std::weak_ptr<ui::MainWindow> main, std::shared_ptr<model::CallViewRequests> call_view,
                 std::shared_ptr<model::TrayRequests> tray)
      : main_(std::move(main)), call_view_(std::move(call_view)), tray_(std::move(tray)) {}
  Placement placement() override {
    auto w = main_.lock();
    return w ? placement_on_page(*w, last_) : Placement{};
  }
  bool app_in_view() const override {
    auto w = main_.lock();
    // has_window() comes first because window() returns a reference and can't report a missing
    // window.
    if (!w || !w->has_window()) return false;
    const QQuickWindow& qw = w->window();
    // Qt counts a minimized window as visible, so that state is tested separately. The application
    // state covers focus in the program's other windows too.
    return qw.isVisible() && !(qw.windowStates() & Qt::WindowMinimized) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
  }
  bool other_way_back() const override { return tray_ && tray_->way_back(); }
  void bring_back() override {
    if (call_view_) {
      call_view_->bring_back();
    } else if (auto w = main_.lock()) {
      area::show_call_view(*w);
    }
  }

 private:
  // Weak, so the overlay never keeps the main window alive; once it is gone, placement() returns a
  // default Placement and app_in_view() false.
  std::weak_ptr<ui::MainWindow> main_;
  std::shared_ptr<model::CallViewRequests> call_view_;
  std::shared_ptr<model::TrayRequests> tray_;
  // Kept between ticks, as it holds the last good offsets while the user is typing a bad one.
  zavc::settings::Settings last_;
};

}  // namespace

// Repeating an earlier shutdown() does no harm: resetting an empty pointer does nothing.
OverlayArea::~OverlayArea() { shutdown(); }

Result<void> OverlayArea::start(const area::Context& context, area::NetworkHooks&) {
  // Checked before anything is made, so a failed first start leaves controller() null.
  if (!context.main_window) return fail(Error("главного окна нет"));
  std::weak_ptr<ui::MainWindow> main = context.main_window;

  // The host's legs are on the host hub; a viewer's on the viewer hub (the
  // test tones' own while they stand in for the devices, else the same hub).
  std::vector<std::shared_ptr<zavc::calls::CallHub>> hubs;
  for (const auto& hub : {context.host_hub, context.viewer_hub}) {
    // One hub may serve both roles; added twice, it would list its people twice. With two
    // candidates, comparing against the front is enough.
    if (hub && (hubs.empty() || hubs.front() != hub)) hubs.push_back(hub);
  }
  OverlayPorts ports;
  ports.call = std::make_shared<HubCall>(std::move(hubs));
  ports.window = std::make_shared<MainWindowView>(main, context.requests.call_view, context.requests.tray);
  ports.book = context.book;
  ports.services = context.services;
  controller_ = std::make_unique<OverlayController>(std::move(ports));

  // Context object for the connections below: deleting it cuts them all, even when the page or the
  // registry lives on.
  links_ = std::make_unique<QObject>();
  OverlayController* c = controller_.get();
  // The tick runs while there is something to show; resting, it stops until
  // a call or a preview wakes it, so an idle program sleeps.
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(k_tick);
  QTimer* timer = timer_.get();
  QObject::connect(timer, &QTimer::timeout, [c, timer] {
    const auto now = Clock::now();
    c->tick(now);
    // Uses the same `now` as the tick, so the decision to stop matches the moment just handled.
    if (c->resting(now)) timer->stop();
  });
  auto wake = [timer] {
    // start() on a running timer begins the interval anew, so signals coming faster than 200 ms
    // would keep putting the tick off.
    if (!timer->isActive()) timer->start();
  };
  SettingsPageFacade* page = context.main_window->settings();
  QObject::connect(page, &SettingsPageFacade::overlay_setting_changed, links_.get(), [c, wake] {
    c->placement_changed();
    wake();
  });
  QObject::connect(page, &SettingsPageFacade::app_setting_toggled, links_.get(), [c, wake] {
    c->placement_changed();
    wake();
  });
  QObject::connect(page, &SettingsPageFacade::show_overlay_preview, links_.get(), [c, wake] {
    c->start_preview(Clock::now());
    wake();
  });
  auto call_changed = [c, wake] {
    // Recorded before waking: the settle time keeps resting() false while the hubs are still
    // empty.
    c->call_changed(Clock::now());
    wake();
  };
  if (auto calls = context.calls) {
    QObject::connect(calls.get(), &model::CallRegistry::changed, links_.get(), call_changed);
  }
  QObject::connect(&context.main_window->ui_state(), &UiState::call_phase_changed, links_.get(), call_changed);
  // Started without waiting for a signal, so a call already on the hubs is found; if there is
  // none, the first tick stops the timer again.
  timer_->start();
  return {};
}

void OverlayArea::shutdown() {
  // The order matters: the timer's and the links' callbacks use the controller by raw pointer, so
  // both go before it.
  timer_.reset();
  links_.reset();
  controller_.reset();
}

}  // namespace zavc::ui::call_overlay
