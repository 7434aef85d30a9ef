#include "ui/panel/panel_core.hpp"

#include "area/services.hpp"
#include "host/owner_activity.hpp"
#include "ui/panel/prefs_store.hpp"

namespace zavc::ui::panel {

namespace {

// The window's frame flips its colour when the window is resized, gains the
// focus or is exposed again, so those moments redraw the frame.
class FrameFlip final : public QObject {
 public:
  explicit FrameFlip(SessionPanelFacade& facade) : facade_(facade) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::Resize || type == QEvent::FocusIn || type == QEvent::Expose)
      facade_.set_frame_tick(!facade_.frame_tick());
    return QObject::eventFilter(watched, event);
  }

 private:
  SessionPanelFacade& facade_;
};

}  // namespace

Result<std::shared_ptr<PanelWindow>> PanelWindow::create(const PanelPrefs& prefs) {
  std::shared_ptr<PanelWindow> w(new PanelWindow());
  w->facade = &w->own<SessionPanelFacade>();
  SessionPanelFacade& f = *w->facade;
  // Hotkey hint off and the layout as last left, before the window is built.
  f.set_hotkey_hint(false);
  f.set_compact(prefs.compact);
  f.set_mini(prefs.mini);
  f.set_voice_volume(prefs.voice.volume);
  f.set_mic_gain(prefs.voice.mic_gain);
  f.set_noise_suppression(prefs.voice.noise);
  f.set_auto_gain(prefs.voice.agc);
  f.set_echo_cancellation(prefs.voice.echo);
  f.set_participants(&w->participants);
  f.set_contacts(&w->contacts);
  f.set_viewers(&w->viewers);
  WindowSpec spec;
  spec.type = QStringLiteral("SessionPanel");
  spec.initial.insert(QStringLiteral("panel"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
  ZAVC_TRY(w->build(spec));
  w->window().installEventFilter(&w->own<FrameFlip>(f));
  return w;
}

PanelCore::PanelCore(PanelDeps d) : deps(std::move(d)), saved_(deps.prefs) {}

bool PanelCore::remote_input_recent() const {
  return deps.owner_activity && deps.owner_activity->remote_input_recent();
}

void PanelCore::notify(const std::string& title, const std::string& text) const {
  if (deps.services) deps.services->notify(title, text);
}

void PanelCore::save() {
  if (!deps.settings) return;
  PrefsStore(deps.settings, saved_).save(deps.prefs);
  saved_ = deps.prefs;
}

}  // namespace zavc::ui::panel
