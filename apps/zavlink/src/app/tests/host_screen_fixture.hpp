// A windowed host on a private X screen of its own, and this process the
// windowed viewer it trusts: the fixture of the cases that drive the host's
// desktop (a test client there puts other programs' windows on it). Include
// it last: it brings Xlib, whose macros would clash with the names above it.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QSize>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/host_screen.hpp"
#include "app/tests/window_items.hpp"
#include "x_server.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"
#include "x11_fixture.hpp"
#include <X11/Xutil.h>
#undef None
#undef Status
#undef Bool
#undef Always
#undef Success

namespace zavc::gui::e2e {

// A test client on `display` (this process's own is the viewer's).
inline std::unique_ptr<zavc::test::TestClient> client_on(const std::string& display) {
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("DISPLAY", display.c_str(), 1);
  auto client = std::make_unique<zavc::test::TestClient>();
  ::setenv("DISPLAY", saved.c_str(), 1);
  return client;
}

class HostScreenEndToEnd : public EndToEnd {
 protected:
  // The host's screen of this size.
  HostScreenEndToEnd(int width, int height) : host_x_(width, height) {}

  void start_gui() override {
    ASSERT_TRUE(zavc::test::use_private_display());
    ui::test::ensure_gui();
  }
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(host_x_.name().empty());
    host_desk_ = client_on(host_x_.name());
    ASSERT_NE(host_desk_->display(), nullptr);
  }
  void TearDown() override {
    EndToEnd::TearDown();
    stop_host();
    host_desk_.reset();
  }

  std::string host_log() { return read_text(host_home_ / ".local/share/Zavlink/zavlink.log"); }

  // The host trusts this process's device (keyboard and mouse too); it runs
  // until it reaches the server, this process connects to it and its
  // session window shows.
  void connect() {
    using namespace std::chrono_literals;
    ASSERT_NO_FATAL_FAILURE(trust_viewer(host_home_, viewer_home_, true));
    host_id_ = start_windowed_host(host_home_, host_x_.name(), {{"ZAVC_LOG", "info"}});
    ASSERT_FALSE(host_id_.empty());
    ASSERT_EQ(start_program(viewer_home_, "viewer"), "");
    ui::MainWindow& w = app_->window();
    w.set_connect_text(QString::fromStdString(host_id_));
    w.start_connect();
    ASSERT_TRUE(window_test::pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s))
        << w.connect_status_text().toStdString();
    ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString() << host_log();
    ASSERT_TRUE(window_test::pump_until([&] { return (session_ = window_test::shown_facade("win")) != nullptr; }, 30s));
  }

  // The host's one window whose title matches, once there is exactly one.
  unsigned long host_window(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return one_window(host_x_.name(), title, host_->pid(), limit);
  }
  void click_host(int x, int y, int clicks = 1) { click_on(host_x_.name(), x, y, clicks); }

  // The host's screen (its top-left `size`), saved for review.
  void host_shot(const char* name, QSize size = {}) {
    Display* d = host_desk_->display();
    const int w = size.isValid() ? size.width() : DisplayWidth(d, DefaultScreen(d));
    const int h = size.isValid() ? size.height() : DisplayHeight(d, DefaultScreen(d));
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
    if (img == nullptr) return;
    QImage screen(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<QRgb*>(screen.scanLine(y));
      for (int x = 0; x < w; ++x) row[x] = 0xFF000000u | static_cast<QRgb>(XGetPixel(img, x, y) & 0xFFFFFF);
    }
    XDestroyImage(img);
    ui::test::save_shot(QString::fromLatin1(name), screen);
  }

  zavc::test::Xvfb host_x_;
  std::unique_ptr<zavc::test::TestClient> host_desk_;
  std::filesystem::path host_home_ = dir_.path() / "host";
  std::filesystem::path viewer_home_ = dir_.path() / "viewer";
  std::string host_id_;
  QObject* session_ = nullptr;
};

}  // namespace zavc::gui::e2e
