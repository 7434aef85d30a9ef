// The clipboard thread on a private Xvfb, against another X client that
// copies and pastes like a program of the user.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>
#include <thread>

#include "clip/clip.hpp"
#include "x11_fixture.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace std::chrono_literals;

namespace {

// A program of the user that owns the clipboard with a text.
class UserProgram {
 public:
  UserProgram() {
    Display* d = client_.display();
    win_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d, "CLIPBOARD", False);
    utf8_ = XInternAtom(d, "UTF8_STRING", False);
    targets_ = XInternAtom(d, "TARGETS", False);
    thread_ = std::thread([this] { serve(); });
  }
  ~UserProgram() {
    stop_ = true;
    thread_.join();
  }
  void copy(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    XSetSelectionOwner(client_.display(), clipboard_, win_, CurrentTime);
    XFlush(client_.display());
  }

 private:
  void serve() {
    Display* d = client_.display();
    while (!stop_) {
      std::unique_lock lock(mutex_);
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = req.property;
        if (req.target == utf8_) {
          XChangeProperty(d, req.requestor, req.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        } else if (req.target == targets_) {
          Atom list[] = {targets_, utf8_};
          XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list), 2);
        } else {
          reply.property = None;
        }
        XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
      lock.unlock();
      std::this_thread::sleep_for(1ms);
    }
  }

  test::TestClient client_;
  Window win_ = 0;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
  std::mutex mutex_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The real clipboard, counting the thread's looks.
struct Counting final : platform::Clipboard {
  std::unique_ptr<platform::Clipboard> inner;
  std::atomic<int>* reads;
  Result<std::optional<platform::ClipText>> read_text() override {
    auto r = inner->read_text();
    ++*reads;
    return r;
  }
  Result<void> write_text(std::string text) override { return inner->write_text(std::move(text)); }
  std::uint64_t id() const override { return inner->id(); }
};

class ClipboardX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    XInitThreads();  // the user program serves on a thread of its own
    if (!test::use_private_display()) GTEST_SKIP() << "no X server";
    user_.emplace();
  }
  void TearDown() override {
    stop();
    user_.reset();
  }
  void start() {
    auto [tx, rx] = clip::make_text_channel();
    incoming_.emplace(std::move(tx));
    clip::ClipEnv env;
    env.poll = 20ms;
    env.open = [this]() -> Result<std::unique_ptr<platform::Clipboard>> {
      ZAVC_ASSIGN_OR_RETURN(auto real, platform::open_clipboard());
      auto c = std::make_unique<Counting>();
      c->inner = std::move(real);
      c->reads = &reads_;
      return std::unique_ptr<platform::Clipboard>(std::move(c));
    };
    thread_ = std::thread([this, rx = std::move(rx), env]() mutable {
      clip::clipboard_thread(
          std::move(rx), enabled_,
          [this](std::string t) {
            std::lock_guard lock(mutex_);
            sent_.push_back(std::move(t));
          },
          env);
    });
  }
  void settle() {
    int at = reads_.load();
    ASSERT_TRUE(test::wait_until([&] { return reads_.load() >= at + 3; }));
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void stop() {
    incoming_.reset();
    if (thread_.joinable()) thread_.join();
  }

  std::optional<UserProgram> user_;
  std::optional<clip::TextSender> incoming_;
  std::shared_ptr<std::atomic<bool>> enabled_ = std::make_shared<std::atomic<bool>>(true);
  std::thread thread_;
  std::atomic<int> reads_{0};
  std::mutex mutex_;
  std::vector<std::string> sent_;
};

TEST_F(ClipboardX11, CopiesAreSentOnceAndTextFromBeforeNever) {
  user_->copy("было раньше");
  start();
  settle();
  EXPECT_TRUE(sent().empty());
  user_->copy("новое");
  settle();
  user_->copy("новое");  // the same copy again
  settle();
  user_->copy("");
  settle();
  std::string over((std::size_t{1} << 20) + 1, 'x');
  user_->copy(over);
  settle();
  std::string max(std::size_t{1} << 20, 'y');
  user_->copy(max);
  settle();
  auto got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "новое");
  EXPECT_EQ(got[1].size(), max.size());
}

TEST_F(ClipboardX11, ReceivedTextIsPastableHereAndNotEchoed) {
  start();
  settle();
  incoming_->send("с того компьютера");
  auto reader = platform::open_clipboard();
  ASSERT_TRUE(reader);
  ASSERT_TRUE(test::wait_until([&] {
    auto t = (*reader)->read_text();
    return t && *t && (*t)->text == "с того компьютера";
  }));
  settle();
  EXPECT_TRUE(sent().empty());
  // Switched off: the user's copy is not sent.
  enabled_->store(false);
  user_->copy("не для них");
  settle();
  EXPECT_TRUE(sent().empty());
}

TEST_F(ClipboardX11, EndsWithin700msOfTheSessionsEnd) {
  start();
  settle();
  auto begin = std::chrono::steady_clock::now();
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 700ms);
}

}  // namespace
