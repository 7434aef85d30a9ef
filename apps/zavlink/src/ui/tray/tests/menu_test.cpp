#include "ui/tray/menu.hpp"

#include <gtest/gtest.h>

#include "ui/tray/tray_area.hpp"

namespace zavc::ui::tray {
namespace {

using Lines = std::vector<std::pair<std::string, std::uint32_t>>;

Lines lines(const TrayMenu& m) {
  Lines out;
  for (const auto& e : m.entries) out.emplace_back(e.label, e.id);
  return out;
}

HostRow host(std::string label, std::uint64_t key, bool call_right, std::uint8_t call, std::uint8_t share) {
  return {std::move(label), key, call_right, static_cast<wire::CallStatus>(call), share};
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
      {"a call session showing nothing",
       {false, {}, {}, {host("Боб", 8, true, 2, 3)}},
       {{"← Боб", 0},
        {"    Завершить звонок, не отключаясь", 1},
        {"    Начать демонстрацию экрана…", 2},
        {"    Завершить звонок и отключить", 3}}},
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

// Numbers go on across builds: a line of an older menu finds nothing.
TEST(TrayMenu, AStaleNumberHitsNothing) {
  std::vector<HostRow> hosts = {host("А", 1, false, 0, 3), host("Б", 2, false, 0, 3)};
  std::vector<TrayAction> done;
  TrayMenuState state({{}, [&hosts] { return hosts; }, {}, {}, [&done](const TrayAction& a) { done.push_back(a); }});
  state.rebuild();
  ASSERT_EQ(state.entries()[1].label, "    Отключить от этого компьютера");
  const std::uint32_t close_first = state.entries()[1].id;
  const std::uint32_t close_second = state.entries()[3].id;

  hosts.erase(hosts.begin());
  state.refresh();  // the first session went: the menu is rebuilt
  EXPECT_FALSE(state.on_tray_action(close_first));
  EXPECT_FALSE(state.on_tray_action(close_second));
  EXPECT_TRUE(done.empty());

  const std::uint32_t now = state.entries()[1].id;
  EXPECT_GT(now, close_second);
  EXPECT_TRUE(state.on_tray_action(now));
  EXPECT_EQ(done, (std::vector<TrayAction>{{ActionKind::HostClose, 2}}));
}

// The legs come from their port: a line each that ends that leg, and with
// a viewer's call the bulk lines appear; once the leg went they go too.
TEST(TrayMenu, CallLegsHaveLinesAndCount) {
  std::vector<LegRow> legs = {{"Аня · 482-913-053", 41}};
  std::vector<ViewerRow> viewers;
  std::vector<TrayAction> done;
  TrayPorts ports;
  ports.viewer_rows = [&viewers] { return viewers; };
  ports.leg_rows = [&legs] { return legs; };
  ports.run = [&done](const TrayAction& a) { done.push_back(a); };
  TrayMenuState state(std::move(ports));
  state.rebuild();
  ASSERT_EQ(state.entries().size(), 1u);
  EXPECT_EQ(state.entries()[0].label, "☎ Аня · 482 913 053 — завершить звонок");
  ASSERT_TRUE(state.on_tray_action(state.entries()[0].id));
  EXPECT_EQ(done, (std::vector<TrayAction>{{ActionKind::EndLeg, 41}}));

  viewers.push_back({"Вера", 3, true, false, false, false});
  state.refresh();
  std::vector<std::string> labels;
  for (const auto& e : state.entries()) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"☎ Вера", "    Завершить звонок", "    Отключиться",
                                              "☎ Аня · 482 913 053 — завершить звонок", "", "Завершить все звонки",
                                              "Завершить все сеансы"}));

  legs.clear();
  state.refresh();
  EXPECT_EQ(state.entries().size(), 3u);
}

// What each line reaches, on fakes that write down their calls in order.
TEST(TrayMenu, ActionsReachTheirPorts) {
  std::vector<std::string> calls;
  auto note = [&calls](std::string what) { return [&calls, what] { calls.push_back(what); }; };
  auto note_id = [&calls](std::string what) {
    return [&calls, what](std::uint64_t id) { calls.push_back(what + " " + std::to_string(id)); };
  };
  ActionTargets to;
  to.viewers.rows = [] {
    return std::vector<ViewerRow>{{"Вера", 3, true, false, false, false}, {"Ева", 5, false, false, false, false}};
  };
  to.viewers.end_call = note_id("window end_call");
  to.viewers.close_all = note("windows close_all");
  to.legs.end = note_id("leg end");
  to.legs.end_all = note("legs end_all");
  to.hosts.end_all_calls = note("hosts end_all_calls");
  to.hosts.close_all = note("hosts close_all");
  to.hosts.share = [&calls](std::uint64_t key, bool on) {
    calls.push_back("host share " + std::to_string(key) + (on ? " on" : " off"));
  };
  to.open_calls = note("call view back");
  to.ending_here = note("ended here");

  const struct {
    TrayAction action;
    std::vector<std::string> want;
  } cases[] = {
      {{ActionKind::OpenCalls}, {"call view back"}},
      {{ActionKind::EndLeg, 41}, {"ended here", "leg end 41"}},
      // Only the window in a call is ended, then every leg, then the host's calls.
      {{ActionKind::EndAllCalls}, {"ended here", "window end_call 3", "legs end_all", "hosts end_all_calls"}},
      {{ActionKind::CloseAll}, {"ended here", "windows close_all", "legs end_all", "hosts close_all"}},
      {{ActionKind::HostShare, 7, true}, {"host share 7 on"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    carry_out(c.action, to);
    EXPECT_EQ(calls, c.want) << describe(c.action);
  }

  // Without host sessions or legs the rest still runs.
  to.hosts = {};
  to.legs = {};
  to.ending_here = {};
  calls.clear();
  carry_out({ActionKind::CloseAll}, to);
  carry_out({ActionKind::EndLeg, 41}, to);
  EXPECT_EQ(calls, (std::vector<std::string>{"windows close_all"}));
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

}  // namespace
}  // namespace zavc::ui::tray
