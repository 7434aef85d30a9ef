// The question windows' controller: one answer per question, a window per
// question, refusal when a window cannot be made, the close when the asker
// leaves, and clicks that remote input may have made.
#include "ui/requests/questions.hpp"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <fstream>
#include <map>
#include <set>

#include "host/owner_activity.hpp"
#include "ui/requests/tests/window_helpers.hpp"
#include "ui/requests/texts.hpp"
#include "zavc/ui/question_facades.hpp"
#include "zavc/ui/ui_test.hpp"
#include "zavc/ui/window.hpp"

using namespace zavc;
using namespace zavc::ui;
using namespace zavc::ui::requests;
using namespace zavc::ui::requests::test;
using namespace std::chrono_literals;

namespace {

net::IncomingRequest request(std::uint32_t mode) {
  net::IncomingRequest r;
  r.viewer_id = 482913053;
  r.viewer_name = "Ира";
  r.requested_mode = mode;
  r.check_code = "12 34 56";
  return r;
}

// Time this thread has spent runnable but waiting for a CPU (the kernel's
// schedstat).
std::chrono::milliseconds waited_for_cpu() {
  std::ifstream stat("/proc/thread-self/schedstat");
  unsigned long long running_ns = 0, waiting_ns = 0;
  stat >> running_ns >> waiting_ns;
  return std::chrono::milliseconds(waiting_ns / 1'000'000);
}

template <class T>
std::optional<T> value_of(typename core::Oneshot<T>::Receiver& rx) {
  return rx.try_recv();
}

class QuestionsTest : public zavc::ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    QuestionsDeps d;
    d.prompt_windows = &registry_;
    d.remote_input_recent = [this] { return activity_.remote_input_recent(); };
    d.now_ms = [this] { return activity_.now_ms(); };
    d.remote_press_began_before = [this](std::uint64_t at) { return activity_.remote_press_began_before(at); };
    d.reopen_call_view = [this] { ++reopened_; };
    d.save_folder = "/home/user/Загрузки/Zavlink";
    d.post = [](std::function<void()> fn) {
      fn();
      return true;
    };
    d.notify = [this](const std::string& title, const std::string& text) { notices_.push_back(title + ": " + text); };
    questions_ = Questions::create(std::move(d));
  }
  void TearDown() override {
    questions_.reset();
    UiTest::TearDown();
  }
  // Real time: the close and the watch are plain Qt timers.
  void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  QQuickWindow& window_of(Kind kind, std::uint64_t key) { return questions_->window(kind, key)->window(); }
  void click(Kind kind, std::uint64_t key, const char* name) {
    wait(40);  // the layout is placed before the next frame
    auto& w = window_of(kind, key);
    click_at(w, find_item(w, name));
  }

  host::PromptWindows registry_;
  host::VirtualThreadClock clock_;
  host::OwnerActivity activity_{clock_};
  int reopened_ = 0;
  std::vector<std::string> notices_;
  std::shared_ptr<Questions> questions_;
};

class FailingPlatform : public WindowPlatform {
 public:
  Result<void> create_native(QQuickWindow&) override { return fail(Error("нет дисплея")); }
};

}  // namespace

TEST_F(QuestionsTest, RequestAcceptThenCloseAnswersOnce) {
  auto [tx, rx] = core::Oneshot<AccessAnswer>::make();
  questions_->show_request_window(request(1), std::move(tx));
  auto keys = questions_->keys(Kind::Request);
  ASSERT_EQ(keys.size(), 1u);
  auto& w = window_of(Kind::Request, keys[0]);
  EXPECT_TRUE(registry_.contains(static_cast<std::uint64_t>(w.winId()))) << "remote input keeps out";
  auto* f = static_cast<RequestWindowFacade*>(questions_->facade(Kind::Request, keys[0]));
  EXPECT_EQ(f->headline(), "Компьютер 482 913 053 хочет подключиться");
  EXPECT_EQ(f->seconds_left(), 70);
  EXPECT_TRUE(f->allow_control() && f->allow_clipboard() && !f->allow_files() && f->can_trust());
  f->set_allow_clipboard(false);
  f->set_trust_device(true);
  const auto native = static_cast<std::uint64_t>(w.winId());

  // Two presses and the title bar's close, all before the loop turns.
  Q_EMIT f->accept();
  Q_EMIT f->accept();
  w.close();
  auto got = value_of<AccessAnswer>(rx);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (AccessAnswer{true, true, false, false, true}));
  EXPECT_EQ(questions_->keys(Kind::Request).size(), 1u) << "closed on the next turn, not inside the click";
  wait(20);
  EXPECT_TRUE(questions_->keys(Kind::Request).empty());
  EXPECT_FALSE(registry_.contains(native));
  EXPECT_EQ(reopened_, 0);
}

// The request window's countdown running out is no answer, not a refusal;
// an asker asking again withdraws its own open window only.
TEST_F(QuestionsTest, RunOutCountdownIsNoAnswerAndWithdrawTakesTheAskersWindow) {
  auto [tx, rx] = core::Oneshot<AccessAnswer>::make();
  questions_->show_request_window(request(1), std::move(tx));
  auto* f = questions_->facade(Kind::Request, questions_->keys(Kind::Request)[0]);
  Q_EMIT f->timed_out();
  auto got = value_of<AccessAnswer>(rx);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->allow);
  EXPECT_TRUE(got->unanswered);
  wait(20);
  EXPECT_TRUE(questions_->keys(Kind::Request).empty());

  auto [atx, arx] = core::Oneshot<AccessAnswer>::make();
  auto [btx, brx] = core::Oneshot<AccessAnswer>::make();
  auto a = request(1);
  a.viewer_key.fill(0xaa);
  auto b = request(1);
  b.viewer_key.fill(0xbb);
  questions_->show_request_window(a, std::move(atx));
  questions_->show_request_window(b, std::move(btx));
  ASSERT_EQ(questions_->keys(Kind::Request).size(), 2u);
  questions_->withdraw_request(a.viewer_key);
  auto refused = value_of<AccessAnswer>(arx);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, AccessAnswer{});
  EXPECT_FALSE(value_of<AccessAnswer>(brx)) << "another asker's window is left alone";
  wait(20);
  EXPECT_EQ(questions_->keys(Kind::Request).size(), 1u);
}

TEST_F(QuestionsTest, TitleBarCloseRefusesEachKind) {
  auto [rtx, rrx] = core::Oneshot<AccessAnswer>::make();
  auto [ptx, prx] = core::Oneshot<bool>::make();
  auto [ftx, frx] = core::Oneshot<host::FilesAnswer>::make();
  questions_->show_request_window(request(1), std::move(rtx));
  questions_->show_call_prompt(k_prompt_call, "Компьютер 482 913 053", std::move(ptx));
  host::FilesQuestion fq;
  fq.reply = std::move(ftx);
  questions_->show_files_window(std::move(fq));
  window_of(Kind::Request, questions_->keys(Kind::Request)[0]).close();
  window_of(Kind::Prompt, questions_->keys(Kind::Prompt)[0]).close();
  window_of(Kind::Files, questions_->keys(Kind::Files)[0]).close();
  EXPECT_EQ(value_of<AccessAnswer>(rrx), AccessAnswer{});
  EXPECT_EQ(value_of<bool>(prx), false);
  auto files = value_of<host::FilesAnswer>(frx);
  ASSERT_TRUE(files);
  EXPECT_FALSE(files->accept || files->accept_later);
  wait(20);
  EXPECT_TRUE(questions_->keys(Kind::Request).empty());
  EXPECT_TRUE(questions_->keys(Kind::Prompt).empty());
  EXPECT_TRUE(questions_->keys(Kind::Files).empty());
}

TEST_F(QuestionsTest, TwoWindowsTwoKeys) {
  auto [tx1, rx1] = core::Oneshot<host::FilesAnswer>::make();
  auto [tx2, rx2] = core::Oneshot<host::FilesAnswer>::make();
  host::FilesQuestion a, b;
  a.peer = "Ира";
  a.reply = std::move(tx1);
  b.peer = "Олег";
  b.reply = std::move(tx2);
  questions_->show_files_window(std::move(a));
  questions_->show_files_window(std::move(b));
  auto keys = questions_->keys(Kind::Files);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  auto* f = static_cast<IncomingFilesFacade*>(questions_->facade(Kind::Files, keys[1]));
  EXPECT_EQ(f->save_folder(), "/home/user/Загрузки/Zavlink");
  f->set_auto_accept(true);
  click(Kind::Files, keys[1], "accept");
  wait(20);
  EXPECT_EQ(questions_->keys(Kind::Files), std::vector<std::uint64_t>{keys[0]});
  auto second = value_of<host::FilesAnswer>(rx2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->accept && second->accept_later);
  EXPECT_FALSE(value_of<host::FilesAnswer>(rx1));
}

TEST_F(QuestionsTest, WindowThatCannotBeMadeRefuses) {
  set_window_platform(std::make_shared<FailingPlatform>());
  auto [rtx, rrx] = core::Oneshot<AccessAnswer>::make();
  auto [ptx, prx] = core::Oneshot<bool>::make();
  auto [ftx, frx] = core::Oneshot<host::FilesAnswer>::make();
  questions_->show_request_window(request(1), std::move(rtx));
  questions_->show_call_prompt(k_prompt_control, "x", std::move(ptx));
  host::FilesQuestion fq;
  fq.reply = std::move(ftx);
  questions_->show_files_window(std::move(fq));
  EXPECT_EQ(value_of<AccessAnswer>(rrx), AccessAnswer{});
  EXPECT_EQ(value_of<bool>(prx), false);
  EXPECT_TRUE(value_of<host::FilesAnswer>(frx));
  EXPECT_TRUE(questions_->keys(Kind::Request).empty());
}

// A press on a request whose asker has gone (it took the request back) in
// the moment before the window closes: nothing is allowed, the person is
// told why, and the window goes. A live request's answers say nothing more.
TEST_F(QuestionsTest, AllowOnAGoneRequestSaysSo) {
  struct Case {
    const char* name;
    bool gone;
    const char* press;
    bool notice;
  };
  const Case cases[] = {
      {"allow on a gone request", true, "accept", true},
      {"refuse on a gone request", true, "decline", false},
      {"allow on a live request", false, "accept", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices_.clear();
    auto [tx, rx] = core::Oneshot<AccessAnswer>::make();
    questions_->show_request_window(request(1), std::move(tx));
    auto key = questions_->keys(Kind::Request).at(0);
    auto* f = questions_->facade(Kind::Request, key);
    std::optional<core::Oneshot<AccessAnswer>::Receiver> held(std::move(rx));
    if (c.gone) held.reset();
    // Before the watch's first look.
    if (std::string(c.press) == "accept") {
      Q_EMIT f->accept();
    } else {
      Q_EMIT f->decline();
    }
    if (c.notice) {
      ASSERT_EQ(notices_.size(), 1u);
      EXPECT_EQ(notices_[0], std::string(k_request_gone_title) + ": " + std::string(k_request_gone_text));
    } else {
      EXPECT_TRUE(notices_.empty());
    }
    if (held) {
      EXPECT_EQ(value_of<AccessAnswer>(*held).value_or(AccessAnswer{}).allow, !c.gone);
    }
    wait(20);
    EXPECT_TRUE(questions_->keys(Kind::Request).empty());
  }
  EXPECT_EQ(reopened_, 0);
}

// The asker gives up (its task ended, its session closed): the prompt and
// the other two windows close at the watch's next look, unclicked.
TEST_F(QuestionsTest, WindowsCloseWhenTheAskerLeaves) {
  auto [ptx, prx] = core::Oneshot<bool>::make();
  auto [rtx, rrx] = core::Oneshot<AccessAnswer>::make();
  auto [ftx, frx] = core::Oneshot<host::FilesAnswer>::make();
  questions_->show_call_prompt(k_prompt_call, "Компьютер 482 913 053", std::move(ptx));
  questions_->show_request_window(request(3), std::move(rtx));
  host::FilesQuestion fq;
  fq.reply = std::move(ftx);
  questions_->show_files_window(std::move(fq));
  wait(350);
  EXPECT_EQ(questions_->keys(Kind::Prompt).size(), 1u) << "still awaited";
  {
    auto gone_p = std::move(prx);
    auto gone_r = std::move(rrx);
    auto gone_f = std::move(frx);
  }
  QElapsedTimer t;
  t.start();
  const auto starved_before = waited_for_cpu();
  while (!(questions_->keys(Kind::Prompt).empty() && questions_->keys(Kind::Request).empty() &&
           questions_->keys(Kind::Files).empty()) &&
         t.elapsed() < 30'000) {
    wait(5);
  }
  // From the asker's leaving: one look of the watch (300 ms, a coarse timer
  // that may fire 5 % late) and the close on the next turn, 100 ms for both.
  // Not counted: the time a loaded machine kept this thread waiting for a
  // CPU (seen at over a second), when neither could have happened.
  const auto starved = waited_for_cpu() - starved_before;
  EXPECT_LE(std::chrono::milliseconds(t.elapsed()) - starved, 400ms) << "of " << t.elapsed() << " ms";
  EXPECT_TRUE(questions_->keys(Kind::Prompt).empty());
  EXPECT_TRUE(questions_->keys(Kind::Request).empty());
  EXPECT_TRUE(questions_->keys(Kind::Files).empty());
}

TEST_F(QuestionsTest, ClickSoonAfterRemotePressIsIgnored) {
  auto [tx, rx] = core::Oneshot<bool>::make();
  questions_->show_call_prompt(k_prompt_call, "Компьютер 482 913 053", std::move(tx));
  auto key = questions_->keys(Kind::Prompt)[0];
  activity_.remote_press_at_ms.store(activity_.now_ms());
  clock_.advance(100ms);
  click(Kind::Prompt, key, "accept");
  click(Kind::Prompt, key, "decline");
  EXPECT_FALSE(value_of<bool>(rx));
  // A key typed by remote input counts the same; a held remote button too.
  clock_.advance(600ms);
  activity_.remote_key_at_ms.store(activity_.now_ms());
  click(Kind::Prompt, key, "accept");
  EXPECT_FALSE(value_of<bool>(rx));
  clock_.advance(600ms);
  activity_.remote_buttons_held.store(1);
  click(Kind::Prompt, key, "accept");
  EXPECT_FALSE(value_of<bool>(rx));
  activity_.remote_buttons_held.store(0);
  click(Kind::Prompt, key, "accept");
  EXPECT_EQ(value_of<bool>(rx), true);
  EXPECT_EQ(reopened_, 1) << "an answered call brings the call view back";
}

// A remote press that landed as the window appeared, held past 600 ms, ends
// in no answer; the owner's click after it does.
TEST_F(QuestionsTest, ClickWhosePressBeganBeforeTheWindowIsIgnored) {
  activity_.remote_press_at_ms.store(activity_.now_ms());
  activity_.remote_buttons_held.store(1);
  clock_.advance(50ms);
  auto [tx, rx] = core::Oneshot<bool>::make();
  questions_->show_call_prompt(k_prompt_control, "Компьютер 482 913 053", std::move(tx));
  auto key = questions_->keys(Kind::Prompt)[0];
  clock_.advance(900ms);
  activity_.remote_release_at_ms.store(activity_.now_ms());
  activity_.remote_buttons_held.store(0);
  click(Kind::Prompt, key, "accept");
  EXPECT_FALSE(value_of<bool>(rx));
  clock_.advance(600ms);
  click(Kind::Prompt, key, "accept");
  EXPECT_EQ(value_of<bool>(rx), true);
}

// Sees each window as it is shown, and whether it was guarded by then.
struct ShowWatch : QObject {
  explicit ShowWatch(host::PromptWindows& r) : registry(r) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (auto* w = qobject_cast<QWindow*>(o); w && e->type() == QEvent::Show) {
      ++shown;
      if (!registry.contains(static_cast<std::uint64_t>(w->winId()))) ++unguarded;
    }
    return false;
  }
  host::PromptWindows& registry;
  int shown = 0, unguarded = 0;
};

// Every question window is registered against remote input before it is
// shown, and none lies exactly over another.
TEST_F(QuestionsTest, WindowsAreGuardedBeforeShownAndNeverStacked) {
  ShowWatch watch(registry_);
  std::vector<core::Oneshot<AccessAnswer>::Receiver> receivers;
  for (int i = 0; i < 4; ++i) {
    auto [tx, rx] = core::Oneshot<AccessAnswer>::make();
    receivers.push_back(std::move(rx));
    questions_->show_request_window(request(1), std::move(tx));
  }
  auto [tx, rx] = core::Oneshot<bool>::make();
  questions_->show_call_prompt(k_prompt_call, "Компьютер 482 913 053", std::move(tx));
  EXPECT_GE(watch.shown, 5);
  EXPECT_EQ(watch.unguarded, 0);
  std::set<std::pair<int, int>> places;
  std::size_t windows = 0;
  for (auto kind : {Kind::Request, Kind::Prompt}) {
    for (auto k : questions_->keys(kind)) {
      auto& w = window_of(kind, k);
      places.insert({w.x(), w.y()});
      ++windows;
    }
  }
  EXPECT_EQ(windows, 5u);
  EXPECT_EQ(places.size(), windows) << "windows lie exactly over each other";
}

TEST_F(QuestionsTest, HooksPostTheQuestionOrRefuseWithoutLoop) {
  auto [tx, rx] = core::Oneshot<bool>::make();
  questions_->call_hook()({}, "Ира · 482-913-053 · напрямую", std::move(tx));
  auto key = questions_->keys(Kind::Prompt).at(0);
  auto* f = static_cast<CallPromptFacade*>(questions_->facade(Kind::Prompt, key));
  EXPECT_EQ(f->peer_name(), "482 913 053 · Ира");
  EXPECT_EQ(f->prompt_kind(), PromptKind::Call);

  QuestionsDeps d;
  d.prompt_windows = &registry_;
  d.post = [](std::function<void()>) { return false; };
  auto no_loop = Questions::create(std::move(d));
  auto [tx2, rx2] = core::Oneshot<bool>::make();
  no_loop->control_hook()({}, "x", std::move(tx2));
  EXPECT_FALSE(value_of<bool>(rx2));
  // The sender is gone with the dropped post: the asker reads a refusal.
  EXPECT_EQ(core::block_on(core::Runtime(1).executor(), rx2.recv()), std::nullopt);
}

// Call and control windows by asker: a session asking again while its
// window is open gets that window (the earlier asker reads no), a viewer has
// two windows at most and everyone six; past those a question is refused,
// unless its viewer has none open (see below).
TEST_F(QuestionsTest, PromptWindowsOnePerSessionAFewPerViewer) {
  auto ask = [&](std::uint64_t session, std::uint8_t viewer, int kind = k_prompt_call) {
    auto [tx, rx] = core::Oneshot<bool>::make();
    host::Asker asker{session, {}};
    asker.peer.fill(viewer);
    questions_->show_call_prompt(kind, "Компьютер " + std::to_string(session), std::move(tx), asker);
    return std::move(rx);
  };
  auto first = ask(1, 1);
  auto again = ask(1, 1);
  ASSERT_EQ(questions_->keys(Kind::Prompt).size(), 1u);
  core::Runtime rt(1);
  EXPECT_EQ(core::block_on(rt.executor(), first.recv()), std::nullopt) << "its sender went with the takeover";
  auto* f = static_cast<CallPromptFacade*>(questions_->facade(Kind::Prompt, questions_->keys(Kind::Prompt)[0]));
  EXPECT_EQ(f->peer_name(), "Компьютер 1");

  auto control = ask(1, 1, k_prompt_control);
  EXPECT_EQ(ask(2, 1).try_recv(), false) << "a third window of one viewer";
  std::vector<core::Oneshot<bool>::Receiver> others;
  for (std::uint8_t v = 3; v <= 6; ++v) others.push_back(ask(v, v));
  EXPECT_EQ(questions_->keys(Kind::Prompt).size(), k_prompts_in_all);
  EXPECT_EQ(ask(3, 3, k_prompt_control).try_recv(), false) << "a seventh window, of a viewer with one";

  Q_EMIT f->accept();
  EXPECT_EQ(value_of<bool>(again), true);
  EXPECT_EQ(value_of<bool>(control), std::nullopt);
}

// Three viewers hold the six windows, two each, and ask again whenever one
// of theirs goes. A fourth viewer's nine questions, each answered before the
// next, each get a window: the oldest window of a viewer with the most gives
// way, and the question it asked is refused, as any refusal its viewer hears.
TEST_F(QuestionsTest, AViewerWithNoWindowGetsTheOldestOfTheViewerWithTheMost) {
  using Asked = std::map<std::pair<int, int>, core::Oneshot<bool>::Receiver>;  // (viewer, kind)
  Asked held;
  auto ask = [&](int viewer, int kind) {
    auto [tx, rx] = core::Oneshot<bool>::make();
    host::Asker asker{static_cast<std::uint64_t>(viewer), {}};
    asker.peer.fill(static_cast<std::uint8_t>(viewer));
    questions_->show_call_prompt(kind, "Компьютер " + std::to_string(viewer), std::move(tx), asker);
    return std::move(rx);
  };
  int refused = 0;
  // Each hostile viewer asks again for the kind it lost.
  auto fill = [&] {
    for (int v = 1; v <= 3; ++v) {
      for (int kind : {k_prompt_call, k_prompt_control}) {
        auto it = held.find({v, kind});
        if (it != held.end()) {
          // Asked and not answered: its window is open.
          const auto answer = it->second.try_recv();
          if (!answer) continue;
          refused += *answer == false;
          held.erase(it);
        }
        held.emplace(std::pair{v, kind}, ask(v, kind));
      }
    }
  };
  fill();
  ASSERT_EQ(questions_->keys(Kind::Prompt).size(), k_prompts_in_all);
  const auto first = questions_->keys(Kind::Prompt);
  int shown = 0;
  for (int i = 0; i < 9; ++i) {
    auto mine = ask(4, i % 2 == 0 ? k_prompt_call : k_prompt_control);
    if (mine.try_recv()) continue;
    ++shown;
    const auto keys = questions_->keys(Kind::Prompt);
    ASSERT_EQ(keys.size(), k_prompts_in_all);
    if (i == 0) EXPECT_EQ(std::find(keys.begin(), keys.end(), first[0]), keys.end()) << "the oldest gave way";
    auto* f = static_cast<CallPromptFacade*>(questions_->facade(Kind::Prompt, keys.back()));
    EXPECT_EQ(f->peer_name(), "Компьютер 4");
    Q_EMIT f->decline();
    EXPECT_EQ(mine.try_recv(), false);
    wait(5);
    fill();
  }
  EXPECT_EQ(shown, 9);
  EXPECT_EQ(refused, 9) << "one refused question per window given way";
  EXPECT_EQ(questions_->keys(Kind::Prompt).size(), k_prompts_in_all);
}

// Questions the hooks hand over faster than the UI thread turns wait
// together: one turn is queued, and it asks only a session's newest.
TEST_F(QuestionsTest, HooksQueueOneTurnForAnyNumberOfQuestions) {
  std::vector<std::function<void()>> queued;
  QuestionsDeps d;
  d.prompt_windows = &registry_;
  d.post = [&](std::function<void()> fn) {
    queued.push_back(std::move(fn));
    return true;
  };
  auto questions = Questions::create(std::move(d));
  host::Asker asker{5, {}};
  std::vector<core::Oneshot<bool>::Receiver> asked;
  for (int i = 0; i < 1000; ++i) {
    auto [tx, rx] = core::Oneshot<bool>::make();
    questions->call_hook()(asker, "Ира · 482-913-053 · напрямую", std::move(tx));
    asked.push_back(std::move(rx));
  }
  ASSERT_EQ(queued.size(), 1u);
  queued[0]();
  const auto keys = questions->keys(Kind::Prompt);
  ASSERT_EQ(keys.size(), 1u);
  core::Runtime rt(1);
  for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
    ASSERT_EQ(core::block_on(rt.executor(), asked[i].recv()), std::nullopt) << i;
  }
  Q_EMIT questions->facade(Kind::Prompt, keys[0])->accept();
  EXPECT_EQ(asked.back().try_recv(), true);
}
