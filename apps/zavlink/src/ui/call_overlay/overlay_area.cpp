#include "ui/call_overlay/overlay_area.hpp"

#include <QGuiApplication>
#include <QQuickWindow>

#include "calls/hub.hpp"
#include "calls/roster.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/settings_page.hpp"

namespace zavc::ui::call_overlay {

namespace {

// The host's legs are on the real hub; a viewer's on the test hub while the
// test tones stand in for the devices (else the same hub).
std::vector<std::shared_ptr<zavc::calls::CallHub>> hubs() {
  auto real = app_audio::shared_state(false);
  auto viewer = app_audio::shared_state(true);
  std::vector<std::shared_ptr<zavc::calls::CallHub>> out;
  if (real) out.push_back(real);
  if (viewer && viewer != real) out.push_back(viewer);
  return out;
}

}  // namespace

OverlayArea::OverlayArea(OverlayDeps deps) : deps_(std::move(deps)) {}

OverlayArea::~OverlayArea() { shutdown(); }

Result<void> OverlayArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  std::weak_ptr<ui::MainWindow> main = context.main_window;

  OverlayPorts ports;
  ports.participants = [] {
    std::vector<Participant> out;
    for (const auto& hub : hubs()) {
      for (const auto& p : zavc::calls::collect_participants(*hub)) out.push_back({p.id, p.name, p.level});
    }
    return out;
  };
  // The microphone of the hub that carries the call; the real one otherwise.
  ports.mic_on = [] {
    const auto all = hubs();
    for (const auto& hub : all) {
      if (!hub->links().empty()) return hub->mic_enabled.load();
    }
    return all.empty() || all.front()->mic_enabled.load();
  };
  ports.send_speakers = [](Clock::time_point now) {
    for (const auto& hub : hubs()) zavc::calls::send_speaker_lists(*hub, now);
  };
  ports.placement = [main, read = deps_.placement] {
    auto w = main.lock();
    return w && read ? read(*w) : Placement{};
  };
  ports.app_in_view = [main] {
    auto w = main.lock();
    if (!w || !w->has_window()) return false;
    const QQuickWindow& qw = w->window();
    return qw.isVisible() && !(qw.windowStates() & Qt::WindowMinimized) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
  };
  controller_ = std::make_unique<OverlayController>(std::move(ports));

  links_ = std::make_unique<QObject>();
  OverlayController* c = controller_.get();
  SettingsPageFacade* page = context.main_window->settings();
  QObject::connect(page, &SettingsPageFacade::overlay_setting_changed, links_.get(), [c] { c->placement_changed(); });
  QObject::connect(page, &SettingsPageFacade::app_setting_toggled, links_.get(), [c] { c->placement_changed(); });
  QObject::connect(page, &SettingsPageFacade::monitor_list_requested, links_.get(),
                   [c] { c->start_preview(Clock::now()); });
  QObject::connect(page, &SettingsPageFacade::show_overlay_preview, links_.get(),
                   [c] { c->start_preview(Clock::now()); });

  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(k_tick);
  QObject::connect(timer_.get(), &QTimer::timeout, [c] { c->tick(Clock::now()); });
  timer_->start();
  return {};
}

void OverlayArea::shutdown() {
  timer_.reset();
  links_.reset();
  controller_.reset();
}

}  // namespace zavc::ui::call_overlay
