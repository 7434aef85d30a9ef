#include "ui/tray/menu.hpp"

#include <gtest/gtest.h>

#include "area/testing/fakes.hpp"
#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "host/session.hpp"
#include "ui/tray/tray_area.hpp"

namespace zavc::ui::tray {
namespace {

using Lines = std::vector<std::pair<std::string, std::uint32_t>>;

Lines lines(const TrayMenu& m) {
  Lines out;
  for (const auto& e : m.entries) out.emplace_back(e.label, e.id);
  return out;
}

HostRow host(std::string label, std::uint64_t key, bool call_right, std::uint8_t call, std::uint8_t share,
             std::string peer_key = {}) {
  return {
      std::move(label),   key, call_right, static_cast<wire::CallStatus>(call), static_cast<wire::ShareStatus>(share),
      std::move(peer_key)};
}

TEST(TrayMenu, LinesByWhatRuns) {
  const struct {
    const char* name;
    TrayInputs in;
    Lines want;
  } cases[] = {
      {"nothing", {}, {}},
      {"one shared host session",
       {false, {}, {}, {host("Аня · 482 913 053 · по IP", 7, false, 0, 0)}},
       {{"← Аня · 482 913 053", 0},
        {"    Сменить экран или окно…", 1},
        {"    Прекратить демонстрацию экрана", 2},
        {"    Отключить от этого компьютера", 3}}},
      // Its call ends with the session: one line for both.
      {"a call session showing nothing",
       {false, {}, {}, {host("Боб", 8, true, 2, 3)}},
       {{"← Боб", 0}, {"    Начать демонстрацию экрана…", 1}, {"    Завершить звонок и отключить", 2}}},
      // A call window (its session opened for the call) whose peer sees
      // this screen: its "Завершить звонок" closes it and ends the showing,
      // so it is the window's only end, and no bulk line does the same again.
      {"a call with this screen shown back",
       {true,
        {{"Вера", 3, true, false, true, false, "ab"}},
        {},
        {host("482-913-053 · Вера · показ вашего экрана", 11, false, 0, 0, "ab")}},
       {{"Открыть звонок", 1},
        {"", 0},
        {"☎ Вера", 0},
        {"    Завершить звонок", 2},
        {"← 482 913 053 · Вера", 0},
        {"    Сменить экран или окно…", 3},
        {"    Прекратить демонстрацию экрана", 4},
        {"    Отключить от этого компьютера", 5}}},
      // The same screen shown to someone else counts apart.
      {"a call window and someone else's session",
       {true, {{"Вера", 3, true, false, true, false, "ab"}}, {}, {host("Ира", 11, false, 0, 0, "cd")}},
       {{"Открыть звонок", 1},
        {"", 0},
        {"☎ Вера", 0},
        {"    Завершить звонок", 2},
        {"← Ира", 0},
        {"    Сменить экран или окно…", 3},
        {"    Прекратить демонстрацию экрана", 4},
        {"    Отключить от этого компьютера", 5},
        {"", 0},
        {"Завершить все сеансы", 6}}},
      {"two call sessions in calls",
       {true, {}, {}, {host("А", 1, true, 2, 3), host("Б", 2, true, 2, 3)}},
       {{"Открыть звонок", 1},
        {"", 0},
        {"← А", 0},
        {"    Начать демонстрацию экрана…", 2},
        {"    Завершить звонок и отключить", 3},
        {"← Б", 0},
        {"    Начать демонстрацию экрана…", 4},
        {"    Завершить звонок и отключить", 5},
        {"", 0},
        {"Завершить все звонки", 6},
        {"Завершить все сеансы", 7}}},
      {"a screen session in a call: its disconnect line says nothing of the call",
       {false, {}, {}, {host("Ира", 9, false, 2, 0)}},
       {{"← Ира", 0},
        {"    Завершить звонок", 1},
        {"    Сменить экран или окно…", 2},
        {"    Прекратить демонстрацию экрана", 3},
        {"    Отключить от этого компьютера", 4}}},
      {"two host sessions, paused panel hidden",
       {false, {}, {}, {host("А", 1, false, 0, 1), host("Б", 2, false, 0, 3)}, true},
       {{"Показать панель сеанса", 1},
        {"← А", 0},
        {"    Продолжить демонстрацию экрана", 2},
        {"    Отключить от этого компьютера", 3},
        {"← Б", 0},
        {"    Отключить от этого компьютера", 4},
        {"", 0},
        {"Завершить все сеансы", 5}}},
      {"a viewer in a call and a leg, while a call runs",
       {true, {{"Вера", 3, true, true, false, false}}, {{"Гена", 9}}, {}},
       {{"Открыть звонок", 1},
        {"", 0},
        {"☎ Вера", 0},
        {"    Открыть окно", 2},
        {"    Завершить звонок", 3},
        {"    Отключиться", 4},
        {"☎ Гена — завершить звонок", 5},
        {"", 0},
        {"Завершить все звонки", 6},
        {"Завершить все сеансы", 7}}},
      {"a window inside the call view counts but has no lines",
       {false, {{"Дима", 4, false, true, false, true}, {"Ева", 5, false, false, false, false}}, {}, {}},
       {{"🖥 Ева", 0}, {"    Отключиться", 1}, {"", 0}, {"Завершить все сеансы", 2}}},
      {"the data folder cannot be written, a call runs",
       {true, {}, {}, {}, false, "Изменения и сообщения не сохраняются"},
       {{"⚠ Изменения и сообщения не сохраняются", 0}, {"", 0}, {"Открыть звонок", 1}, {"", 0}}},
  };
  for (const auto& c : cases) {
    std::uint32_t next = 1;
    EXPECT_EQ(lines(build_tray_menu(c.in, next)), c.want) << c.name;
  }
}

using area::testing::FakeCall;
using area::testing::FakeSession;
using area::testing::Log;

model::SessionEntry window(std::uint64_t key, std::string name, bool in_call = false) {
  model::SessionEntry e;
  e.key = key;
  e.peer_name = std::move(name);
  e.in_call = in_call;
  return e;
}

model::CallState call(model::CallSide side, std::uint64_t id, std::string peer = {}) {
  model::CallState s;
  s.side = side;
  s.id = id;
  s.phase = model::CallPhase::Running;
  s.peer_name = std::move(peer);
  return s;
}

// The run's registries with fakes in them that write down what reached them.
struct Registries {
  Registries() {
    model.sessions = std::make_shared<model::SessionRegistry>();
    model.calls = std::make_shared<model::CallRegistry>();
    QObject::connect(model.calls.get(), &model::CallRegistry::ending_here, [this] { log.push_back("ended here"); });
  }
  std::shared_ptr<FakeSession> add(model::SessionEntry e, const std::string& name) {
    auto s = std::make_shared<FakeSession>(std::move(e), name, &log);
    model.sessions->add(s);
    held.push_back(s);
    return s;
  }
  std::shared_ptr<FakeCall> add(model::CallState s, const std::string& name) {
    auto c = std::make_shared<FakeCall>(std::move(s), name, &log);
    model.calls->add(c);
    held.push_back(c);
    return c;
  }
  TrayModel model;
  Log log;
  std::vector<std::shared_ptr<void>> held;
};

// Numbers go on across builds: a line of an older menu finds nothing.
TEST(TrayMenu, AStaleNumberHitsNothing) {
  Registries r;
  r.add(window(1, "А"), "А");
  r.add(window(2, "Б"), "Б");
  TrayMenuState state(r.model);
  state.rebuild();
  ASSERT_EQ(state.entries()[1].label, "    Отключиться");
  const std::uint32_t close_first = state.entries()[1].id;
  const std::uint32_t close_second = state.entries()[3].id;

  r.model.sessions->remove(1);
  state.refresh();  // the first window went: the menu is rebuilt
  EXPECT_FALSE(state.on_tray_action(close_first));
  EXPECT_FALSE(state.on_tray_action(close_second));
  EXPECT_TRUE(r.log.empty());

  const std::uint32_t now = state.entries()[1].id;
  EXPECT_GT(now, close_second);
  EXPECT_TRUE(state.on_tray_action(now));
  EXPECT_EQ(r.log, (Log{"ended here", "Б close"}));
}

// The legs come from the call registry: a line each that ends that leg,
// and with a viewer's call the bulk lines appear; once the leg went they go too.
// A leg alone goes on in the call view, which the menu opens.
TEST(TrayMenu, CallLegsHaveLinesAndCount) {
  Registries r;
  auto leg = r.add(call(model::CallSide::Leg, 41, "Аня · 482-913-053"), "leg");
  TrayMenuState state(r.model);
  state.rebuild();
  ASSERT_EQ(state.entries().size(), 3u);
  EXPECT_EQ(state.entries()[0].label, "Открыть звонок");
  EXPECT_EQ(state.entries()[2].label, "☎ Аня · 482 913 053 — завершить звонок");
  ASSERT_TRUE(state.on_tray_action(state.entries()[2].id));
  EXPECT_EQ(leg->ends, 1);

  r.add(window(3, "Вера", true), "Вера");
  state.refresh();
  std::vector<std::string> labels;
  for (const auto& e : state.entries()) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Открыть звонок", "", "☎ Вера", "    Завершить звонок", "    Отключиться",
                                              "☎ Аня · 482 913 053 — завершить звонок", "", "Завершить все звонки",
                                              "Завершить все сеансы"}));

  r.model.calls->remove(model::CallSide::Leg, 41);
  state.refresh();
  labels.clear();
  for (const auto& e : state.entries()) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"☎ Вера", "    Завершить звонок", "    Отключиться"}));
}

// "Открыть звонок" is listed exactly while a call is on, as the registry
// holds the calls: a viewer call only while the call view shows it, a call
// being placed, a host call whose session is the call's or whose call runs,
// a participant this computer added while its call goes on.
TEST(TrayMenu, ACallIsOnAsTheRegistryHoldsIt) {
  using model::CallPhase;
  using model::CallSide;
  const struct {
    const char* name;
    CallSide side;
    CallPhase phase;
    bool in_call_view;
    bool call_session;
    bool on;
  } cases[] = {
      {"a viewer call in the call view", CallSide::Viewer, CallPhase::Running, true, false, true},
      {"a viewer call being asked there", CallSide::Viewer, CallPhase::Asking, true, false, true},
      {"a viewer call in its own window", CallSide::Viewer, CallPhase::Running, false, false, false},
      {"a declined viewer call", CallSide::Viewer, CallPhase::Declined, true, false, false},
      {"a call being placed", CallSide::Outgoing, CallPhase::Asking, false, false, true},
      {"a host call running", CallSide::Host, CallPhase::Running, false, false, true},
      {"a host session opened for a call", CallSide::Host, CallPhase::None, false, true, true},
      {"a host session without a call", CallSide::Host, CallPhase::None, false, false, false},
      {"an added participant still in the call", CallSide::Leg, CallPhase::Running, false, false, true},
      {"an added participant who declined", CallSide::Leg, CallPhase::Declined, false, false, false},
  };
  for (const auto& c : cases) {
    Registries r;
    auto s = call(c.side, 7);
    s.phase = c.phase;
    s.in_call_view = c.in_call_view;
    s.call_session = c.call_session;
    r.add(s, "call");
    EXPECT_EQ(gather(r.model, {}).call_running, c.on) << c.name;
    EXPECT_EQ(model::call_on(r.model.calls->states()), c.on) << c.name;
  }
}

// What each line reaches, on fakes in the real registries that write down
// their calls in order.
TEST(TrayMenu, ActionsReachTheRegistries) {
  const struct {
    TrayAction action;
    Log want;
  } cases[] = {
      {{ActionKind::OpenWindow, 5}, {"Ева reopen"}},
      {{ActionKind::CloseViewer, 5}, {"ended here", "Ева close"}},
      {{ActionKind::EndViewerCall, 3}, {"ended here", "Вера hang_up"}},
      {{ActionKind::EndLeg, 41}, {"ended here", "leg hang_up"}},
      {{ActionKind::HostEndCall, 7}, {"ended here", "host hang_up"}},
      // Only the window in a call is ended, then every leg, then the host's calls.
      {{ActionKind::EndAllCalls}, {"ended here", "Вера hang_up", "leg hang_up", "host hang_up"}},
      {{ActionKind::CloseAll}, {"ended here", "Вера close", "Ева close", "leg hang_up"}},
  };
  for (const auto& c : cases) {
    Registries r;
    r.add(window(3, "Вера", true), "Вера");
    r.add(window(5, "Ева"), "Ева");
    r.add(call(model::CallSide::Viewer, 3), "Вера");
    r.add(call(model::CallSide::Leg, 41), "leg");
    r.add(call(model::CallSide::Host, 7), "host");
    carry_out(c.action, r.model);
    EXPECT_EQ(r.log, c.want) << describe(c.action);
  }

  // Without registries nothing is reached and nothing breaks.
  for (const auto kind : {ActionKind::OpenCalls, ActionKind::CloseAll, ActionKind::EndAllCalls, ActionKind::HostShare,
                          ActionKind::ShowPanel, ActionKind::SwitchSource}) {
    carry_out({kind, 1}, TrayModel{});
  }
}

// The host's lines reach the panel and the picker through their requests.
TEST(TrayMenu, HostLinesReachThePanelAndThePicker) {
  struct Requests final : model::PanelRequests, model::PickerRequests {
    void show() override { log.push_back("panel show"); }
    void open(std::optional<std::uint64_t> session, bool change) override {
      log.push_back("picker " + (session ? std::to_string(*session) : std::string("all")) + (change ? " change" : ""));
    }
    void open_own(std::uint64_t, const std::string&, Chosen) override {}
    Log log;
  };
  auto requests = std::make_shared<Requests>();
  TrayModel model;
  model.requests.panel = std::shared_ptr<model::PanelRequests>(requests, requests.get());
  model.requests.picker = std::shared_ptr<model::PickerRequests>(requests, requests.get());
  carry_out({ActionKind::ShowPanel}, model);
  carry_out({ActionKind::HostStartShare, 8}, model);
  carry_out({ActionKind::SwitchSource}, model);
  EXPECT_EQ(requests->log, (Log{"panel show", "picker 8", "picker all change"}));
}

TEST(TrayMenu, MenuIdsAndLabels) {
  const struct {
    std::string_view id;
    std::optional<std::uint32_t> n;
  } ids[] = {{"i12", 12},
             {"i+3", 3},
             {"i", std::nullopt},
             {"i+", std::nullopt},
             {"i-1", std::nullopt},
             {"i1x", std::nullopt},
             {"i4294967295", 4294967295u},
             {"i4294967296", std::nullopt},
             {"heading-0", std::nullopt},
             {"open", std::nullopt}};
  for (const auto& c : ids) EXPECT_EQ(parse_item_id(c.id), c.n) << c.id;
  EXPECT_EQ(short_label("Аня"), "Аня");
  EXPECT_EQ(short_label("Аня · 1 · 2 · 3"), "Аня · 1");
  EXPECT_EQ(describe({ActionKind::HostShare, 7, true}), "HostShare(7, true)");
  EXPECT_EQ(describe({ActionKind::CloseAll}), "CloseAll");
}

// A host session's title line names a peer without a name of its own (its
// ID sent as the name, in either form) by the ID once, with spaces: the
// host's label says it once.
TEST(TrayMenu, APeerWithoutANameIsNamedByItsIdOnce) {
  const struct {
    const char* name;
    const char* via;
    const char* title;
  } cases[] = {
      {"976 406 348", "напрямую", "← 976 406 348 · напрямую"},
      {"976-406-348", "", "← 976 406 348"},
      {"Аня", "напрямую", "← 976 406 348 · Аня"},
  };
  for (const auto& c : cases) {
    host::HostSessionInfo info;
    info.label = host::session_label("976-406-348", c.name, c.via);
    info.session_id = 7;
    info.share_status = host::ShareStatus::Showing;
    std::uint32_t next = 1;
    const TrayMenu menu = build_tray_menu({false, {}, {}, {host_row(info)}}, next);
    ASSERT_FALSE(menu.entries.empty());
    EXPECT_EQ(menu.entries.front().label, c.title) << c.name;
  }
}

}  // namespace
}  // namespace zavc::ui::tray
