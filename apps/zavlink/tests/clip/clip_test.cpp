#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "clip/clip.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace std::chrono_literals;

namespace {

// One desktop clipboard shared by the fake clipboards of a test.
struct Desktop {
  std::mutex mutex;
  std::optional<platform::ClipText> content;
  bool refuse_writes = false;
  int reads = 0;

  void copy(std::string text, std::uint64_t writer = 0) {
    std::lock_guard lock(mutex);
    content = platform::ClipText{std::move(text), writer};
  }
  std::optional<std::string> text() {
    std::lock_guard lock(mutex);
    if (!content) return std::nullopt;
    return content->text;
  }
};

struct FakeClipboard final : platform::Clipboard {
  Desktop& desktop;
  std::uint64_t own_id;
  FakeClipboard(Desktop& d, std::uint64_t id) : desktop(d), own_id(id) {}
  Result<std::optional<platform::ClipText>> read_text() override {
    std::lock_guard lock(desktop.mutex);
    ++desktop.reads;
    return desktop.content;
  }
  Result<void> write_text(std::string text) override {
    std::lock_guard lock(desktop.mutex);
    if (desktop.refuse_writes) return fail("занято");
    desktop.content = platform::ClipText{std::move(text), own_id};
    return {};
  }
  std::uint64_t id() const override { return own_id; }
};

// One session's clipboard thread on the fake desktop.
class Session {
 public:
  Session(Desktop& desktop, std::uint64_t id, bool available = true) {
    auto [tx, rx] = clip::make_text_channel();
    incoming_.emplace(std::move(tx));
    clip::ClipEnv env;
    env.poll = 5ms;
    env.open = [&desktop, id, available]() -> Result<std::unique_ptr<platform::Clipboard>> {
      if (!available) return fail("нет X");
      return std::unique_ptr<platform::Clipboard>(new FakeClipboard(desktop, id));
    };
    thread_ = std::thread([this, rx = std::move(rx), env]() mutable {
      clip::clipboard_thread(
          std::move(rx), enabled,
          [this](std::string t) {
            std::lock_guard lock(mutex_);
            sent_.push_back(std::move(t));
          },
          env);
      ended_ = true;
    });
  }
  ~Session() { end(); }

  void receive(std::string text) { incoming_->send(std::move(text)); }
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Lets the thread look at the clipboard a few more times.
  void settle(Desktop& desktop) {
    int reads = 0;
    {
      std::lock_guard lock(desktop.mutex);
      reads = desktop.reads;
    }
    test::wait_until([&] {
      std::lock_guard lock(desktop.mutex);
      return desktop.reads >= reads + 3;
    });
  }
  void end() {
    incoming_.reset();
    if (thread_.joinable()) thread_.join();
  }
  bool ended() const { return ended_; }

  std::shared_ptr<std::atomic<bool>> enabled = std::make_shared<std::atomic<bool>>(true);

 private:
  std::optional<clip::TextSender> incoming_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> sent_;
  std::atomic<bool> ended_{false};
};

TEST(Clipboard, OnlyNewCopiesAreSentAndOnlyOnce) {
  Desktop desktop;
  desktop.copy("было до сеанса");
  Session s(desktop, 1);
  s.settle(desktop);
  EXPECT_TRUE(s.sent().empty());

  desktop.copy("первое");
  s.settle(desktop);
  desktop.copy("первое");  // copied again: no change
  s.settle(desktop);
  desktop.copy("второе");
  s.settle(desktop);
  EXPECT_EQ(s.sent(), (std::vector<std::string>{"первое", "второе"}));
}

TEST(Clipboard, ReceivedTextIsWrittenAndNotSentBack) {
  Desktop desktop;
  Session s(desktop, 1);
  s.receive("с той стороны");
  ASSERT_TRUE(test::wait_until([&] { return desktop.text() == "с той стороны"; }));
  s.settle(desktop);
  EXPECT_TRUE(s.sent().empty());
  // A write that fails leaves the last text: the same text later is written again.
  desktop.refuse_writes = true;
  s.receive("не записать");
  s.settle(desktop);
  desktop.refuse_writes = false;
  s.receive("не записать");
  EXPECT_TRUE(test::wait_until([&] { return desktop.text() == "не записать"; }));
}

TEST(Clipboard, SizesEmptyMaxAndTooLong) {
  Desktop desktop;
  desktop.copy("начало");
  Session s(desktop, 1);
  s.settle(desktop);
  std::string max(clip::k_max_text, 'a');
  std::string over(clip::k_max_text + 1, 'b');
  for (const std::string& t : {std::string(), over, max}) {
    desktop.copy(t);
    s.settle(desktop);
  }
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), clip::k_max_text);
  // An image (no text) changes nothing: the same text after it is not new.
  {
    std::lock_guard lock(desktop.mutex);
    desktop.content.reset();
  }
  s.settle(desktop);
  desktop.copy(max);
  s.settle(desktop);
  EXPECT_EQ(s.sent().size(), 1u);
}

TEST(Clipboard, DisabledExchangeRemembersButNeitherSendsNorWrites) {
  Desktop desktop;
  Session s(desktop, 1);
  s.settle(desktop);
  s.enabled->store(false);
  desktop.copy("тайное");
  s.settle(desktop);
  s.receive("входящее");
  s.settle(desktop);
  EXPECT_EQ(desktop.text(), "тайное");
  s.enabled->store(true);
  s.settle(desktop);
  EXPECT_TRUE(s.sent().empty());  // remembered while off: not sent later
  desktop.copy("потом");
  s.settle(desktop);
  EXPECT_EQ(s.sent(), (std::vector<std::string>{"потом"}));
}

TEST(Clipboard, TextFromOneViewerIsNotPassedToAnother) {
  Desktop desktop;
  Session a(desktop, 1), b(desktop, 2);
  a.receive("от первого");
  ASSERT_TRUE(test::wait_until([&] { return desktop.text() == "от первого"; }));
  a.settle(desktop);
  b.settle(desktop);
  EXPECT_TRUE(a.sent().empty());
  EXPECT_TRUE(b.sent().empty());
  // The user here copies: both viewers get it.
  desktop.copy("от хозяина");
  a.settle(desktop);
  b.settle(desktop);
  EXPECT_EQ(a.sent(), (std::vector<std::string>{"от хозяина"}));
  EXPECT_EQ(b.sent(), (std::vector<std::string>{"от хозяина"}));
}

TEST(Clipboard, EndsSoonAfterTheLastSenderAlsoWithoutAClipboard) {
  Desktop desktop;
  for (bool available : {true, false}) {
    Session s(desktop, 1, available);
    if (available) s.settle(desktop);
    s.receive("в пустоту");
    auto start = std::chrono::steady_clock::now();
    s.end();
    EXPECT_TRUE(s.ended());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
  }
}

}  // namespace
