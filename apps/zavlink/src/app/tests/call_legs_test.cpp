#include "app/call_legs.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>

#include "model/call_registry.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::app {
namespace {

// Counts the ends each leg got and the changes the list told.
struct Probe {
  std::vector<int> ended = std::vector<int>(4, 0);
  int changes = 0;
  std::function<void()> end(int i) {
    return [this, i] { ++ended[i]; };
  }
};

TEST(CallLegs, EndingLeavesTheLegToItsTask) {
  CallLegs legs;
  Probe p;
  legs.set_changed([&p] { ++p.changes; });
  const auto a = legs.add("Аня · 482-913-053", p.end(0));
  const auto b = legs.add("127.0.0.1:7844", p.end(1));
  EXPECT_NE(a, b);
  EXPECT_EQ(p.changes, 2);
  EXPECT_EQ(legs.rows(), (std::vector<CallLegRow>{{"Аня · 482-913-053", a}, {"127.0.0.1:7844", b}}));

  // The user's end reaches that leg only; the leg stays listed.
  EXPECT_TRUE(legs.end_leg(b));
  EXPECT_EQ(p.ended, (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(legs.size(), 2u);
  EXPECT_EQ(p.changes, 2);

  // An id that is not there does nothing, for the end and the removal alike.
  EXPECT_FALSE(legs.end_leg(b + 100));
  EXPECT_FALSE(legs.remove(b + 100));
  EXPECT_EQ(p.ended, (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(p.changes, 2);

  // The task takes its leg out once its connection ended; a later end of
  // that id finds nothing.
  EXPECT_TRUE(legs.remove(b));
  EXPECT_EQ(p.changes, 3);
  EXPECT_FALSE(legs.end_leg(b));
  EXPECT_FALSE(legs.remove(b));
  EXPECT_EQ(legs.rows(), (std::vector<CallLegRow>{{"Аня · 482-913-053", a}}));

  // Ids are never given twice, even after a removal.
  const auto c = legs.add("Боб", p.end(2));
  EXPECT_GT(c, b);
  EXPECT_EQ(legs.end_all(), 2u);
  EXPECT_EQ(p.ended, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(legs.size(), 2u);
}

// An end that queues its work may find the list's lock held: it runs
// under it, so it must not call back into the list. A removal racing with
// the end either sees the leg or not, never a half-gone one.
TEST(CallLegs, RemovalsAndEndsFromManyThreads) {
  CallLegs legs;
  std::atomic<int> ends{0};
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(legs.add("leg", [&ends] { ++ends; }));
  std::thread remover([&] {
    for (auto id : ids) EXPECT_TRUE(legs.remove(id));
  });
  int ended = 0;
  for (auto id : ids) ended += legs.end_leg(id) ? 1 : 0;
  remover.join();
  EXPECT_EQ(ends.load(), ended);
  EXPECT_EQ(legs.size(), 0u);
}

// In a run each leg is a call of the call registry while it lasts: ended
// there like any call, and the run's end takes every leg out and ends it.
TEST(CallLegs, LegsAreCallsOfTheRunUntilItsEnd) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  CallLegs legs;
  Probe p;
  area::Context context;
  context.calls = std::make_shared<model::CallRegistry>();
  const auto legs_listed = [&] {
    QCoreApplication::processEvents();
    std::vector<std::string> names;
    for (const auto& s : context.calls->states()) {
      if (s.side == model::CallSide::Leg) names.push_back(s.peer_name);
    }
    return names;
  };
  CallLegsArea area(legs);
  area::NetworkHooks hooks;
  ASSERT_TRUE(area.start(context, hooks));
  const auto a = legs.add("Аня", p.end(0));
  const auto b = legs.add("Боб", p.end(1));
  EXPECT_EQ(legs_listed(), (std::vector<std::string>{"Аня", "Боб"}));
  // Asking until the computer takes the call; then in it, without ever
  // leaving the registry on the way (its readers would take it for gone).
  const auto phase_of = [&](std::uint64_t id) { return context.calls->state(model::CallSide::Leg, id)->phase; };
  EXPECT_EQ(phase_of(b), model::CallPhase::Asking);
  bool left = false;
  QObject::connect(context.calls.get(), &model::CallRegistry::changed, context.calls.get(),
                   [&] { left = left || !context.calls->state(model::CallSide::Leg, b); });
  legs.set_answered(b);
  EXPECT_EQ(legs_listed(), (std::vector<std::string>{"Аня", "Боб"}));
  EXPECT_EQ(phase_of(b), model::CallPhase::Running);
  EXPECT_EQ(phase_of(a), model::CallPhase::Asking);
  EXPECT_FALSE(left);
  EXPECT_TRUE(context.calls->hang_up(model::CallSide::Leg, a));
  EXPECT_EQ(p.ended, (std::vector<int>{1, 0, 0, 0}));
  EXPECT_TRUE(legs.remove(a));
  EXPECT_EQ(legs_listed(), (std::vector<std::string>{"Боб"}));
  EXPECT_FALSE(left);

  area.shutdown();
  EXPECT_EQ(p.ended, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(legs.size(), 0u);
  EXPECT_TRUE(legs_listed().empty());
  // The tasks' own removals come later and find nothing; the registry
  // hears of no leg added after the run.
  EXPECT_FALSE(legs.remove(a));
  legs.add("Вера", p.end(2));
  EXPECT_TRUE(legs_listed().empty());
}

// The call view's "add participant" reaches the legs through the request
// the area hands in: answered while it runs with the run's calls, refused
// before and after.
TEST(CallLegs, AddingAParticipantIsAnsweredWhileTheAreaRuns) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  CallLegs legs;
  area::Context context;
  context.calls = std::make_shared<model::CallRegistry>();
  CallLegsArea area(legs);
  area.offer(context.requests);
  ASSERT_TRUE(context.requests.participants);
  std::vector<std::string> notices;
  const auto add = [&](const std::string& target) {
    return context.requests.participants->call(target, [&](std::string n) { notices.push_back(std::move(n)); });
  };
  EXPECT_EQ(add("482 913 053"), "Добавить участника сейчас нельзя");
  area::NetworkHooks hooks;
  ASSERT_TRUE(area.start(context, hooks));
  // The run's own placing: with no network yet it says so.
  EXPECT_EQ(add("482 913 053"), "Сеть ещё запускается — попробуйте через пару секунд.");
  area.shutdown();
  EXPECT_EQ(add("482 913 053"), "Добавить участника сейчас нельзя");
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(legs.size(), 0u);
}

}  // namespace
}  // namespace zavc::app
