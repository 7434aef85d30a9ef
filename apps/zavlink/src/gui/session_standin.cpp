#include "gui/session_standin.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <chrono>
#include <vector>

#include "viewer/frame_loop.hpp"
#include "viewer/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::gui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

const char k_window_qml[] = R"(
import QtQuick
import Zavlink.Ui

UiWindowRoot {
    width: 1280
    height: 760
    color: "#0B0C0E"
    font.pixelSize: 15

    FrameItem {
        id: picture
        objectName: "picture"
        anchors.fill: parent
    }
    Loader {
        anchors.fill: parent
        active: picture.painted_rect.width <= 0
        sourceComponent: Item {
            PipWaitingText {}
        }
    }
}
)";

struct StandIn {
  std::shared_ptr<ui::QmlWindow> window;
  viewer::RunningSession running;
  SessionEndHook hook;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  viewer::PictureSlot<QImage> slot;
  bool ended = false;
};

// UI thread only.
std::vector<std::shared_ptr<StandIn>>& open_windows() {
  static std::vector<std::shared_ptr<StandIn>> windows;
  return windows;
}

void end(const std::shared_ptr<StandIn>& w, std::optional<std::string> reason) {
  if (w->ended) return;
  w->ended = true;
  viewer::disconnect(w->running);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - w->started);
  if (w->hook) w->hook(std::move(reason), static_cast<std::uint64_t>(secs.count()));
  w->window->window().hide();
  // Released on a later turn: this may run inside the window's own signal.
  ui::post([w] { std::erase(open_windows(), w); });
}

void show_picture(const std::weak_ptr<StandIn>& weak) {
  auto w = weak.lock();
  if (!w || w->ended) return;
  auto picture = w->slot.take();
  if (!picture) return;
  if (auto* item = w->window->window().findChild<QQuickItem*>("picture")) {
    item->setProperty("image", picture->first);
  }
}

Result<void> open_standin(core::Executor ex, const ConnectedSession& s, SessionEndHook hook) {
  if (!s.session) return fail(Error("сеанса нет"));
  ui::WindowSpec spec;
  spec.source = k_window_qml;
  ZAVC_ASSIGN_OR_RETURN(auto window, ui::QmlWindow::create(spec));
  auto w = std::make_shared<StandIn>();
  w->window = window;
  w->hook = std::move(hook);
  std::weak_ptr<StandIn> weak = w;

  viewer::SessionSetup setup;
  setup.frames = [weak](viewer::DecodedFrame&& f) {
    auto w = weak.lock();
    if (!w || f.width == 0 || f.height == 0 || f.rgb32.size() != f.width * f.height) return;
    QImage img(reinterpret_cast<const uchar*>(f.rgb32.data()), static_cast<int>(f.width), static_cast<int>(f.height),
               static_cast<qsizetype>(f.width * 4), QImage::Format_RGB32);
    if (w->slot.put(img.copy(), f.h264)) ui::post([weak] { show_picture(weak); });
  };
  setup.events = [weak](viewer::ViewerEvent e) {
    if (auto* closed = std::get_if<viewer::Closed>(&e)) {
      ui::post([weak, text = closed->text] {
        if (auto w = weak.lock()) end(w, text);
      });
    }
  };
  // The stand-in sends no input; the session window takes over control.
  setup.input_enabled = false;
  w->running = viewer::start_session(std::move(ex), std::move(*s.session), std::move(setup));

  QQuickWindow& qw = window->window();
  qw.setTitle(QString::fromStdString("Zavlink — " + s.title));
  QObject::connect(&qw, &QQuickWindow::visibleChanged, &qw, [weak](bool visible) {
    if (visible) return;
    if (auto w = weak.lock()) end(w, std::nullopt);
  });
  open_windows().push_back(w);
  qw.show();
  qw.requestActivate();
  ZLOG_INFO(k_log, "окно сеанса открыто", log::kv("peer", s.peer_label));
  return {};
}

}  // namespace

SessionOpener standin_session_windows(core::Executor ex) {
  return [ex](const ConnectedSession& s, SessionEndHook hook) { return open_standin(ex, s, std::move(hook)); };
}

void close_standin_windows() {
  auto windows = open_windows();
  for (auto& w : windows) end(w, std::nullopt);
  open_windows().clear();
}

}  // namespace zavc::gui
