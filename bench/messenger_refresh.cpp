// The messenger page's refresh of an open 2,000-message chat (the store's
// cap): nothing new against one new message per refresh (one row in, one
// out). Prints the median and the 90th percentile of the UI thread's time
// per refresh. Usage: bench_messenger_refresh [--gtest_filter=…]; the round
// count comes from ZAVC_BENCH_ROUNDS (200 when unset).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_net.hpp"
#include "test_files.hpp"
#include "ui/messenger/messages_ui.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {
namespace {

namespace engine = zavc::messenger::engine;
using Clock = std::chrono::steady_clock;

// Unreadable text gives 0 from atoi, which the max lifts to 1, so report() gets at least one
// sample to index.
int rounds() {
  const char* v = std::getenv("ZAVC_BENCH_ROUNDS");
  return v ? std::max(1, std::atoi(v)) : 200;
}

// Takes the samples by value because it sorts them in place. With 600 samples (200 rounds in three
// passes) the median is the one at index 300 and the 90th percentile the one at 540. The vector
// must not be empty.
void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-34s median %8.1f us   p90 %8.1f us   (%zu refreshes)\n", what, us[us.size() / 2],
              us[us.size() * 9 / 10], us.size());
}

TEST(MessengerRefreshBench, FullChatNoneNewAgainstOneNew) {
  // QGuiApplication keeps references to argc and argv, so they must live as long as the static
  // application object.
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  // The final 0 keeps a platform that the environment already names. Qt reads the variable while
  // the application object is built, so this has to come first.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(argc, argv);
  ui::LoopScope loop;

  zavc::test::TempDir dir;
  auto server = std::make_shared<zavc::messenger::test::FakeServer>();
  const std::uint32_t own = zavc::messenger::test::id_from(11111111);
  const std::uint32_t peer = zavc::messenger::test::id_from(22222222);
  auto key = std::make_shared<sign::DeviceKey>(*sign::crypto::generate_device_key());
  zavc::messenger::EngineConfig cfg;
  cfg.dir = dir.path();
  cfg.net = std::make_shared<zavc::messenger::test::FakePort>(server, own, key->public_key());
  cfg.device_key = key;
  cfg.is_contact = [](std::uint32_t) { return true; };
  auto e = engine::open(std::move(cfg));

  auto window = MainWindow::create_detached();
  MessengerDeps deps;
  deps.data_dir = dir.path();
  deps.window_focused = [] { return true; };
  auto ctl = MessagesController::attach(window, std::move(deps));
  ctl->attach_engine({e, {}});
  Q_EMIT window->open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(peer)));
  const std::string chat = window->messenger()->open_chat_id().toStdString();
  ASSERT_FALSE(chat.empty());

  int next = 0;
  auto add = [&] {
    zavc::messenger::Msg m;
    m.id = std::to_string(1'000'000 + next);
    m.from = next % 3 == 0 ? own : peer;
    // Messages lie 61 seconds apart, so no two share a minute.
    m.at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(next) * 61'000;
    m.text = "сообщение номер " + std::to_string(next);
    m.state = zavc::messenger::MsgState::Sent;
    ++next;
    // The lock lasts to the end of the lambda and covers both the append and the trim.
    auto held = e->lock();
    auto& msgs = zavc::messenger::store::find_chat(held->store.chats, chat)->messages;
    msgs.push_back(std::move(m));
    if (msgs.size() > zavc::messenger::k_max_messages) msgs.erase(msgs.begin());
  };
  for (int i = 0; i < 2000; ++i) add();
  // Brings the rows up to the filled store, so the first timed refresh without a new message
  // really finds nothing new.
  ctl->refresh_chats();
  ASSERT_EQ(window->messenger()->message_rows().size(), 2000);

  auto time_refresh = [&](bool one_new) {
    std::vector<double> us;
    for (int i = 0; i < rounds(); ++i) {
      // The message is added before the clock starts, so building it and waiting for the engine's
      // lock stay out of the figure.
      if (one_new) add();
      const auto start = Clock::now();
      ctl->refresh_chats();
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      // Runs whatever the refresh left in the event queue, outside the timed span, so that it
      // doesn't pile up into a later sample.
      QCoreApplication::processEvents();
    }
    return us;
  };
  // Alternate the two so a busy machine weighs on both alike.
  std::vector<double> none, one;
  for (int pass = 0; pass < 3; ++pass) {
    auto a = time_refresh(false);
    auto b = time_refresh(true);
    none.insert(none.end(), a.begin(), a.end());
    one.insert(one.end(), b.begin(), b.end());
  }
  report("2,000 messages, none new:", none);
  report("2,000 messages, one new:", one);
  ASSERT_EQ(window->messenger()->message_rows().size(), 2000);
  // The controller was attached to this engine, so it goes before the engine stops.
  ctl.reset();
  zavc::test::run_task(engine::stop(e));
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
