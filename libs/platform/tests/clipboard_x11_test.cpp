/*
 * Passes texts between clipboards opened on a private X server, where each open clipboard is an
 * owner with its own id. A text is written through one and read through another, which also learns
 * the writer's id. The last test plays a foreign owner with raw Xlib calls to see how a refused
 * read ends.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

#include "x11_fixture.hpp"
#include "zavc/platform/clipboard.hpp"

using namespace zavc::platform;
using namespace std::chrono_literals;

namespace {

class ClipboardX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
  }

  // A failure is recorded here but does not stop the caller, so each test must still check the
  // pointer before using it.
  static std::unique_ptr<Clipboard> open() {
    auto c = open_clipboard();
    EXPECT_TRUE(c) << c.error().full();
    return c ? std::move(*c) : nullptr;
  }
};

TEST_F(ClipboardX11, TextGoesFromOneOwnerToAnotherWithItsWriter) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id(), b->id());
  ASSERT_TRUE(a->write_text("привет, буфер"));
  auto got = b->read_text();
  ASSERT_TRUE(got) << got.error().full();
  // Two layers: the outer result says whether reading worked, the inner one whether there was a
  // text at all.
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->text, "привет, буфер");
  EXPECT_EQ((*got)->writer, a->id());
  // The owner reads its own text without asking the server.
  auto own = a->read_text();
  ASSERT_TRUE(own && *own);
  EXPECT_EQ((*own)->writer, a->id());

  // A new copy elsewhere replaces it, also for a reader that read before.
  ASSERT_TRUE(b->write_text("второй"));
  got = a->read_text();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->text, "второй");
  EXPECT_EQ((*got)->writer, b->id());

  // The owner gone: the clipboard holds nothing.
  b.reset();
  // Leaves the server a moment to drop the selection of the owner that went away.
  std::this_thread::sleep_for(20ms);
  got = a->read_text();
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
}

TEST_F(ClipboardX11, LargeTextsTravelInPieces) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a && b);
  std::string big;
  for (int i = 0; big.size() < (std::size_t{1} << 20) + 1; ++i) big += "строка " + std::to_string(i) + "\n";
  // The loop may overshoot by part of a line; this cuts the text to exactly 1048577 bytes, one
  // over 1 MiB.
  big.resize((std::size_t{1} << 20) + 1);
  ASSERT_TRUE(a->write_text(big));
  auto got = b->read_text();
  ASSERT_TRUE(got) << got.error().full();
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->text.size(), big.size());
  EXPECT_TRUE((*got)->text == big);
  // And an empty text is a text.
  ASSERT_TRUE(a->write_text(""));
  got = b->read_text();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->text, "");
}

// Another program owns the clipboard with something that is not text: it
// refuses every conversion.
TEST_F(ClipboardX11, AnOwnerWithoutTextGivesNothing) {
  auto reader = open();
  ASSERT_TRUE(reader);
  zavc::test::TestClient client;
  Display* d = client.display();
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  client.sync();
  std::atomic<bool> stop{false};
  // The owner has to answer while read_text waits on the main thread. Until the join only this
  // thread uses the display connection.
  std::thread server([&] {
    while (!stop) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = ev.xselectionrequest.requestor;
        reply.selection = ev.xselectionrequest.selection;
        reply.target = ev.xselectionrequest.target;
        // In the selection protocol a notify with no property means the conversion was refused.
        reply.property = None;
        reply.time = ev.xselectionrequest.time;
        XSendEvent(d, reply.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  auto got = reader->read_text();
  stop = true;
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  server.join();
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_FALSE(*got);
}

}  // namespace
