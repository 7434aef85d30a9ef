// The request hook's transcript and verdict, and the server-link watcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "console/prompts.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::console {
namespace {

struct Captured {
  std::mutex mutex;
  std::string text;
  Printer printer() {
    return [this](std::string_view s) {
      std::lock_guard lock(mutex);
      text += s;
    };
  }
};

host::ConsentRequest request(bool with_id, bool direct) {
  host::ConsentRequest r;
  r.name = "Мария";
  if (with_id) r.device_id = 482913053;
  r.key_text = "a1b2c3d4";
  r.direct = direct;
  r.code = "12 34 56";
  return r;
}

class AutoAllow : public ::testing::Test {
 protected:
  ~AutoAllow() override { unsetenv("ZAVC_AUTO_ALLOW"); }
  core::Runtime rt_{2};
};

TEST_F(AutoAllow, OnlyTheSingleCharacterOneAllows) {
  struct Case {
    const char* value;
    bool allow;
  };
  const Case cases[] = {{nullptr, false}, {"0", false}, {"yes", false},  {" 1", false},
                        {"1 ", false},    {"", false},  {"\xff", false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("ZAVC_AUTO_ALLOW", c.value, 1);
    } else {
      unsetenv("ZAVC_AUTO_ALLOW");
    }
    Captured out;
    // The switch as main reads it at start.
    const core::TestHooks hooks = core::TestHooks::from_env();
    bool allowed = core::block_on(
        rt_.executor(), ask_request(request(true, false), default_consent(out.printer(), hooks), out.printer()));
    EXPECT_EQ(allowed, c.allow);
    const std::string& t = out.text;
    // Announcement, the consent text with its verdict, then the console's line.
    const auto announced = t.find("\n  ?  Запрос на подключение от 482-913-053 (через сервер)");
    const auto consent = t.find("Компьютер 482-913-053 хочет подключиться");
    const auto verdict = t.find(c.allow ? "\n→ разрешено (ZAVC_AUTO_ALLOW=1)\n" : "\n→ отклонено\n");
    const auto line = t.find(c.allow ? k_allowed_line : k_refused_line);
    ASSERT_NE(announced, std::string::npos) << t;
    ASSERT_NE(consent, std::string::npos) << t;
    ASSERT_NE(verdict, std::string::npos) << t;
    ASSERT_NE(line, std::string::npos) << t;
    EXPECT_LT(announced, consent);
    EXPECT_LT(consent, verdict);
    EXPECT_LT(verdict, line);
    EXPECT_TRUE(t.ends_with(t.substr(line)));
  }
}

TEST(RequestAnnouncement, NamesTheRequesterAndTheRoute) {
  EXPECT_EQ(announcement(request(true, true)),
            "\n  ?  Запрос на подключение от 482-913-053 (напрямую). Код проверки: 12 34 56\n");
  EXPECT_EQ(announcement(request(false, false)),
            "\n  ?  Запрос на подключение от без ID (ключ a1b2c3d4) (через сервер). Код проверки: 12 34 56\n");
}

TEST(RequestAnnouncement, AConsentStepThatThrowsRefuses) {
  core::Runtime rt(2);
  Captured out;
  ConsentStep broken = [](const host::ConsentRequest&) -> bool { throw std::runtime_error("сломано"); };
  EXPECT_FALSE(core::block_on(rt.executor(), ask_request(request(false, true), broken, out.printer())));
  EXPECT_TRUE(out.text.ends_with(k_refused_line)) << out.text;
}

// The watcher against a scripted node: each change signal carries the state
// the node shows after it.
struct NodeState {
  bool connected = false;
  std::optional<std::uint32_t> id;
};

core::Task<bool> next_signal(std::shared_ptr<core::MpscQueue<NodeState>> queue, std::shared_ptr<NodeState> current) {
  auto s = co_await queue->pop();
  if (!s) co_return false;
  *current = *s;
  co_return true;
}

std::string watch(NodeState start, std::vector<NodeState> signals) {
  auto queue = std::make_shared<core::MpscQueue<NodeState>>();
  for (auto& s : signals) queue->push(s);
  queue->close();
  auto current = std::make_shared<NodeState>(start);
  ServerView view;
  view.connected = [current] { return current->connected; };
  view.my_id = [current]() -> std::optional<sign::DeviceId> {
    if (!current->id) return std::nullopt;
    return *sign::device_id::check(*current->id);
  };
  auto next = [queue, current] { return next_signal(queue, current); };
  Captured out;
  core::Runtime rt(1);
  core::block_on(rt.executor(), watch_server(view, next, out.printer(), start.connected && start.id));
  return out.text;
}

TEST(ServerWatcher, PrintsOnlyRealChangesAndTheUpLineOnceTheIdIsKnown) {
  const std::uint32_t id = 48291305 * 10 + sign::device_id::damm_digit(48291305);
  const std::string up = "\n  Связь с сервером есть. Ваш ID: " + sign::device_id::fmt(id) + "\n";
  const std::string lost = "\n  Связь с сервером потеряна — работают локальная сеть, IP и запасной режим.\n";
  const NodeState down{false, std::nullopt}, down_known{false, id}, up_known{true, id}, up_unknown{true, std::nullopt};
  struct Case {
    const char* name;
    NodeState start;
    std::vector<NodeState> signals;
    std::string printed;
  };
  const Case cases[] = {
      {"comes up", down, {up_known}, up},
      {"repeated signals without a change", up_known, {up_known, up_known}, ""},
      {"drops and returns", up_known, {down_known, down_known, up_known, up_known}, lost + up},
      {"up before the ID, then the ID", down, {up_unknown, up_unknown, up_known}, up},
      {"up without an ID, then down", down, {up_unknown, down}, ""},
      {"down at start stays down", down, {down, down}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(watch(c.start, c.signals), c.printed);
  }
}

TEST(ConnectPrinters, ProgressAndCheckCode) {
  Captured out;
  print_progress(out.printer(), "запрос через сервер…");
  print_sas_hint(out.printer(), "12 34 56");
  EXPECT_EQ(out.text,
            "  · запрос через сервер…\n"
            "  Код проверки: 12 34 56\n"
            "  Попросите собеседника сверить код и нажать «Да». Если код другой — пусть нажмёт «Нет».\n");
}

}  // namespace
}  // namespace zavc::console
