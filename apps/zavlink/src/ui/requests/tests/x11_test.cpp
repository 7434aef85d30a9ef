// The connection-request window on the test's X server, clicked with
// xdotool like a person would: the trust switch, then allow. The window's X
// number is in the prompt registry while it is shown.
#include <QElapsedTimer>
#include <QProcess>

#include "ui/requests/questions.hpp"
#include "ui/requests/tests/window_helpers.hpp"
#include "zavc/ui/question_facades.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui;
using namespace zavc::ui::requests;
using namespace zavc::ui::requests::test;

namespace {

class RequestWindowOnX : public zavc::ui::test::UiTest {
 protected:
  void SetUp() override {
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    // Before the first window: this program's windows go to the X server.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the test needs none, and libdbus keeps a connection
    // buffer to the end that the leak checker would report.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    UiTest::SetUp();
  }
  void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  bool xdotool_click(QQuickItem* item) {
    const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QProcess p;
    p.start("/usr/bin/xdotool",
            {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    while (p.state() != QProcess::NotRunning) wait(5);
    wait(100);
    return p.exitCode() == 0;
  }
};

}  // namespace

TEST_F(RequestWindowOnX, TrustTickedAndAllowedByMouse) {
  host::PromptWindows registry;
  QuestionsDeps d;
  d.prompt_windows = &registry;
  d.remote_input_recent = [] { return false; };
  d.post = [](std::function<void()> fn) {
    fn();
    return true;
  };
  auto questions = Questions::create(std::move(d));
  auto [tx, rx] = core::Oneshot<AccessAnswer>::make();
  net::IncomingRequest r;
  r.viewer_id = 482913053;
  r.requested_mode = 1;
  r.check_code = "12 34 56";
  questions->show_request_window(r, std::move(tx));
  auto key = questions->keys(Kind::Request).at(0);
  auto& w = questions->window(Kind::Request, key)->window();
  const auto native = static_cast<std::uint64_t>(w.winId());
  EXPECT_TRUE(registry.contains(native));
  QElapsedTimer t;
  t.start();
  while (!w.isExposed() && t.elapsed() < 3000) wait(10);
  ASSERT_TRUE(w.isExposed());
  wait(200);

  auto* trust_row = find_item(w, "row_trust");
  ASSERT_NE(trust_row, nullptr);
  ASSERT_TRUE(xdotool_click(trust_row->findChild<QQuickItem*>("track")));
  auto* f = static_cast<RequestWindowFacade*>(questions->facade(Kind::Request, key));
  EXPECT_TRUE(f->trust_device());
  ASSERT_TRUE(xdotool_click(find_item(w, "accept")));
  auto got = rx.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (AccessAnswer{true, true, true, false, true}));
  wait(50);
  EXPECT_TRUE(questions->keys(Kind::Request).empty());
  EXPECT_FALSE(registry.contains(native));
}
