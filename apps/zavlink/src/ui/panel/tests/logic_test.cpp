// The panel's values from the session snapshots, whether it is wanted, and
// its place on screen, by table.
#include "ui/panel/logic.hpp"

#include "area/screen_monitors.hpp"

#include <gtest/gtest.h>

using namespace zavc;
using namespace zavc::ui::panel;
using host::CallStatus;
using host::ShareStatus;

namespace {

host::HostSessionInfo screen(std::string label = "Ира") {
  host::HostSessionInfo s;
  s.label = std::move(label);
  s.view = true;
  s.share_status = ShareStatus::Showing;
  return s;
}

host::HostSessionInfo call(ShareStatus share = ShareStatus::NoShare) {
  host::HostSessionInfo s;
  s.label = "Олег";
  s.call_only = true;
  s.share_status = share;
  s.call_state = CallStatus::Running;
  return s;
}

host::HostSessionInfo files_only() {
  host::HostSessionInfo s;
  s.label = "Пётр";
  s.files = true;
  s.share_status = ShareStatus::NoShare;
  return s;
}

}  // namespace

TEST(PanelValues, FlagsAcrossSessions) {
  auto controlled = screen();
  controlled.control_granted = true;
  controlled.control_enabled = true;
  auto granted_off = screen();
  granted_off.control_granted = true;
  auto enabled_elsewhere = screen();
  enabled_elsewhere.control_enabled = true;
  auto window_shown = controlled;
  window_shown.window_id = 42;
  window_shown.window_title = "Отчёт";
  auto unprotected = screen();
  unprotected.secure_not_viewable = true;
  auto unprotected_not_shown = files_only();
  unprotected_not_shown.secure_not_viewable = true;

  struct Case {
    const char* name;
    std::vector<host::HostSessionInfo> sessions;
    int viewers, call_state;
    bool granted, enabled, not_controlled, files, calls, incomplete;
  } cases[] = {
      {"one screen session", {screen()}, 1, 0, false, false, true, false, false, false},
      {"controlled", {controlled}, 1, 0, true, true, false, false, false, false},
      // Granted in one session and switched on in another: nobody controls.
      {"granted here, on there", {granted_off, enabled_elsewhere}, 2, 0, true, true, true, false, false, false},
      // One window shown: control is not possible, whatever was granted.
      {"one window shown", {window_shown}, 1, 0, false, false, true, false, false, false},
      {"window here, controlled there", {window_shown, controlled}, 2, 0, true, true, false, false, false, false},
      {"files only", {files_only()}, 1, 0, false, false, true, true, false, false},
      {"one of two is a call", {screen(), call()}, 2, 2, false, false, true, false, false, false},
      {"both calls", {call(), call(ShareStatus::Showing)}, 2, 2, false, false, true, false, true, false},
      {"protection not in force for a shown one", {unprotected}, 1, 0, false, false, true, false, false, true},
      {"... for one not shown", {unprotected_not_shown}, 1, 0, false, false, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = panel_values(c.sessions);
    EXPECT_EQ(v.viewer_count, c.viewers);
    EXPECT_EQ(v.call_state, c.call_state);
    EXPECT_EQ(v.control_granted, c.granted);
    EXPECT_EQ(v.control_enabled, c.enabled);
    EXPECT_EQ(v.not_controlled, c.not_controlled);
    EXPECT_EQ(v.files_only, c.files);
    EXPECT_EQ(v.call_only, c.calls);
    EXPECT_EQ(v.protection_incomplete, c.incomplete);
    EXPECT_EQ(v.mic_muted.has_value(), c.call_state == 2);
  }
}

// The shared rule for a name that is only the ID again.
TEST(PeerLabel, ANameThatIsOnlyTheIdIsNone) {
  const struct {
    const char* name;
    bool only_id;
  } names[] = {{"", true},
               {"  ", true},
               {"976-406-348", true},
               {"976 406 348", true},
               {"976406348", true},
               {" 976 406 348 ", true},
               {"Аня", false},
               {"976 406 349", false},
               {"976 406", false}};
  for (const auto& c : names) EXPECT_EQ(area::only_the_id(c.name, "976-406-348"), c.only_id) << c.name;
  EXPECT_TRUE(area::only_the_id("ключ ab12", "ключ ab12")) << "a key's text is compared as it is";

  const struct {
    const char* label;
    const char* without;
    const char* name_and_id;
  } labels[] = {
      {"976-406-348", "976-406-348", "976 406 348"},
      {"976-406-348 · напрямую", "976-406-348 · напрямую", "976 406 348"},
      {"976-406-348 · 976 406 348 · напрямую", "976-406-348 · напрямую", "976 406 348"},
      {"976-406-348 · 976-406-348", "976-406-348", "976 406 348"},
      {"976-406-348 · Аня · напрямую", "976-406-348 · Аня · напрямую", "Аня · 976 406 348"},
  };
  for (const auto& c : labels) {
    EXPECT_EQ(area::without_repeated_id(c.label), c.without) << c.label;
    EXPECT_EQ(area::peer_name_and_id(c.label, {}), c.name_and_id) << c.label;
  }
}

TEST(PanelValues, PeerLineAndChosenSession) {
  auto last = screen("482-913-053");
  last.clipboard = true;
  last.files = true;
  auto sound = call();
  sound.computer_sound = true;
  auto quiet = screen("ID 1234-567-890 и 111-222-333");
  quiet.files = true;
  quiet.accept_files_without_asking = true;

  EXPECT_EQ(panel_values({screen(), last}).peer_line, "482 913 053 · буфер обмена · файлы");
  EXPECT_EQ(panel_values({sound, last}).peer_line, "482 913 053 · буфер обмена · файлы · звук");
  // Only stand-alone IDs are spaced.
  EXPECT_EQ(panel_values({quiet}).peer_line, "ID 1234-567-890 и 111 222 333 · файлы без подтверждения");

  // The book's name stands for the name the peer's computer sent, before its ID.
  const area::BookName book = [](std::string_view id) {
    return id == "482-913-053" ? std::string("Ира") : std::string();
  };
  // (The label's other forms are the chat header's, tested with it.)
  auto named = screen("482-913-053 · vm · напрямую");
  named.clipboard = true;
  EXPECT_EQ(panel_values({named}, book).peer_line, "Ира · 482 913 053 · напрямую · буфер обмена");
  EXPECT_EQ(panel_values({screen("205-418-937 · ноутбук · напрямую")}, book).peer_line,
            "205 418 937 · ноутбук · напрямую");
  // A peer without a name: its ID once, with spaces, whether its computer
  // sent the ID as its name or the book keeps the ID as the entry's name.
  const area::BookName ids = [](std::string_view id) { return std::string(id); };
  EXPECT_EQ(panel_values({screen("976-406-348 · 976 406 348 · напрямую")}).peer_line, "976 406 348 · напрямую");
  EXPECT_EQ(panel_values({screen("976-406-348 · через сервер")}, ids).peer_line, "976 406 348 · через сервер");
  EXPECT_EQ(panel_values({screen("976-406-348 · 976406348")}, ids).peer_line, "976 406 348");

  // The first shown session gives the share values; with none shown, the
  // first call; with neither, nothing (the panel keeps what it had).
  auto paused = screen();
  paused.share_status = ShareStatus::Paused;
  paused.quality = 2;
  paused.frame_rate = 30;
  paused.share_caption = "Окно закрыто";
  paused.window_title = "Отчёт за квартал — черновик 2";
  const auto v = panel_values({files_only(), paused, screen()});
  ASSERT_TRUE(v.chosen);
  EXPECT_EQ(v.chosen->share_state, 1);
  EXPECT_EQ(v.chosen->quality, 2);
  EXPECT_EQ(v.chosen->frame_rate, 30);
  EXPECT_EQ(v.chosen->session_notice, "Окно закрыто");
  EXPECT_EQ(v.chosen->source_label, "«Отчёт за квартал…»");
  const auto calls = panel_values({files_only(), call()});
  ASSERT_TRUE(calls.chosen);
  EXPECT_EQ(calls.chosen->share_state, 3);
  EXPECT_FALSE(panel_values({files_only()}).chosen);
}

TEST(PanelValues, SourceLabel) {
  auto s = screen();
  struct Case {
    std::string title;
    std::uint8_t monitor;
    std::string label;
  } cases[] = {
      {"", 0, "Монитор 1"},
      {"", 2, "Монитор 3"},
      {"Ровно шестнадцат", 0, "«Ровно шестнадцат»"},    // 16 characters: whole
      {"Ровно шестнадцать", 0, "«Ровно шестнадцат…»"},  // 17: cut
      {"abcdefghijklmnopqrstuvwx", 0, "«abcdefghijklmnop…»"},
  };
  for (const auto& c : cases) {
    s.window_title = c.title;
    s.monitor = c.monitor;
    EXPECT_EQ(source_label(s), c.label) << c.title;
  }
}

TEST(PanelValues, WantedWhileAnythingButAnUnsharedCallRuns) {
  struct Case {
    std::vector<host::HostSessionInfo> sessions;
    bool wanted;
  } cases[] = {
      {{}, false},
      {{screen()}, true},
      {{files_only()}, true},
      {{call()}, false},
      {{call(ShareStatus::Paused)}, false},
      {{call(ShareStatus::Showing)}, true},
      {{call(ShareStatus::PictureOff)}, true},
      {{call(), files_only()}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(panel_wanted(cases[i].sessions), cases[i].wanted) << i;
}

TEST(PanelPlace, SavedPointOrTopCentreOfThePrimary) {
  macos::MonitorChoice left{"left", 0, 0, 1280, 1024, 60, false, 1};
  macos::MonitorChoice right{"right", 1280, 0, 1920, 1080, 60, true, 2};
  const std::vector<macos::MonitorChoice> two{left, right};
  struct Case {
    const char* name;
    std::vector<macos::MonitorChoice> monitors;
    std::optional<Point> saved;
    int w, h;
    double scale;
    std::optional<Point> at;
  } cases[] = {
      // The primary's origin counts: not at x 0 here.
      {"default on a primary at x 1280", two, {}, 960, 148, 1.0, Point{1760, 34}},
      {"default, strip", two, {}, 420, 52, 1.0, Point{2030, 34}},
      {"default at scale 2", {{"m", 0, 0, 2880, 1800, 60, true, 1}}, {}, 960, 148, 2.0, Point{480, 68}},
      {"saved, kept", two, Point{640, 300}, 960, 148, 1.0, Point{160, 300}},
      {"saved 10 above the top: 25 below it", two, Point{640, -10}, 960, 148, 1.0, Point{160, 25}},
      {"saved near the right edge: inside", two, Point{3180, 500}, 960, 148, 1.0, Point{2240, 500}},
      {"saved near the bottom: inside", two, Point{640, 1020}, 960, 148, 1.0, Point{160, 876}},
      {"wider than its monitor: left edges meet",
       {{"s", 100, 0, 800, 600, 60, true, 1}},
       Point{500, 100},
       960,
       148,
       1.0,
       Point{100, 100}},
      {"saved on a monitor gone: default", two, Point{5000, 300}, 960, 148, 1.0, Point{1760, 34}},
      {"no primary: the first", {left}, {}, 960, 148, 1.0, Point{160, 34}},
      {"no monitors", {}, Point{10, 10}, 960, 148, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = place_panel(c.monitors, c.saved, c.w, c.h, c.scale);
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (at) {
      EXPECT_EQ(at->x, c.at->x);
      EXPECT_EQ(at->y, c.at->y);
    }
  }
  EXPECT_EQ(saved_point(Point{160, 25}, 960), (Point{640, 25}));
}

// The panel of a screen shown back in a call keeps off the call view's
// header ("Чат", "Завершить"), its own-share row and its control bar: at the
// bottom of the primary when the top would cover one and the bottom would
// not, else just below one of them where it covers none; a place the user
// chose stays.
TEST(PanelPlace, OffTheCallViewsButtons) {
  const std::vector<macos::MonitorChoice> one{{"m", 0, 0, 1920, 1080, 60, true, 1}};
  // A 1200 × 800 main window in the middle of the monitor.
  const Rect header{360, 140, 1200, 64}, bar{360, 860, 1200, 80};
  const Rect high_header{360, 0, 1200, 64}, low_bar{360, 1000, 1200, 80};
  // A main window of the monitor's height: the stage's row under the header.
  const Rect share_row{600, 82, 760, 36};
  struct Case {
    const char* name;
    std::vector<Rect> keep_clear;
    std::optional<Point> saved;
    Point at;
  } cases[] = {
      {"no call view", {}, {}, {540, 34}},
      {"the main window lower down: the top is free", {header, bar}, {}, {540, 34}},
      {"its header at the top of the monitor", {high_header, bar}, {}, {540, 982}},
      {"header at the top, bar at the bottom: under the header", {high_header, low_bar}, {}, {540, 72}},
      {"and the own-share row under it: under that row", {low_bar, share_row, high_header}, {}, {540, 126}},
      {"nowhere free: the top", {Rect{0, 0, 1920, 1080}}, {}, {540, 34}},
      {"a place the user chose", {high_header}, Point{960, 40}, {540, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place_panel(one, c.saved, 840, 64, 1.0, c.keep_clear), c.at);
  }
}

// The monitors the panel is placed by are where X has them: the listing puts
// the main monitor first at x 0, which for a main monitor on the right would
// have put the panel on the left one.
// After the screens changed the panel stays only where it lies whole on one.
TEST(PanelPlace, LiesWholeOnAMonitor) {
  const std::vector<macos::MonitorChoice> two = {{"l", 0, 0, 1280, 720, 60, false, 1},
                                                 {"r", 1280, 0, 1920, 1080, 60, true, 2}};
  const struct {
    Rect r;
    bool on;
  } cases[] = {
      {{160, 34, 960, 148}, true},   {{480, 34, 960, 148}, false},  {{320, 572, 960, 148}, true},
      {{321, 573, 960, 148}, false}, {{1280, 0, 1920, 1080}, true}, {{1000, 34, 960, 148}, false},
      {{-1, 0, 10, 10}, false},      {{3199, 1079, 1, 1}, true},    {{3199, 1079, 2, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(lies_on_a_monitor(two, c.r), c.on) << c.r.x << "," << c.r.y;
  EXPECT_FALSE(lies_on_a_monitor({}, {0, 0, 1, 1}));
}

TEST(PanelPlace, MonitorsOnTheRootWindow) {
  macos::DisplayInfo right;  // main, listed first
  right.x = 1280;
  right.width = 1920;
  right.height = 1080;
  right.pixel_width = 1920;
  right.pixel_height = 1080;
  right.is_main = true;
  right.id = 7;
  macos::DisplayInfo left;
  left.width = 1280;
  left.height = 1024;
  left.pixel_width = 1280;
  left.pixel_height = 1024;
  left.x_offset = 1920;
  left.id = 8;
  const auto monitors = area::root_monitors({right, left});
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].x, 1280);
  EXPECT_EQ(monitors[1].x, 0);
  EXPECT_EQ(monitors[0].name, "Монитор 1");
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].width, 1280u);
  EXPECT_EQ(monitors[1].id, 8u);
  EXPECT_EQ(place_panel(monitors, {}, 960, 148, 1.0), (Point{1760, 34}));
  // A saved point on the left monitor stays there.
  EXPECT_EQ(place_panel(monitors, Point{640, 300}, 960, 148, 1.0), (Point{160, 300}));
}

// What arrived only in part is told; what arrived whole, or what the person
// here refused, is not.
TEST(PanelStoppedNotice, FilesAndBatchesThatCameInPart) {
  const struct {
    host::FileEvent event;
    std::optional<std::string> notice;
  } cases[] = {
      {host::FileReceived{"p", "отчёт.pdf", 10, true}, std::nullopt},
      {host::FileReceived{"p", "отклонено на том компьютере", 0, false}, std::nullopt},
      {host::FileReceived{"p", "остановлено на том компьютере", 0, false},
       "Файл не принят: остановлено на том компьютере"},
      {host::FileReceived{"p", "передача оборвалась", 0, false}, "Файл не принят: передача оборвалась"},
      {host::BatchReceived{"p", "папка «фото»", "/d", "Загрузки", 10, 3, 0}, std::nullopt},
      {host::BatchReceived{"p", "папка «фото»", "/d", "Загрузки", 10, 1, 3},
       "Файлы приняты не все (1 из 4): папка «фото»"},
      {host::BatchReceived{"p", "«отчёт.pdf»", "/d", "Загрузки/Zavlink", 0, 0, 1,
                           "папка Загрузки/Zavlink недоступна для записи"},
       "Файлы приняты не все (0 из 1): «отчёт.pdf» — папка Загрузки/Zavlink недоступна для записи"},
  };
  for (const auto& c : cases) EXPECT_EQ(stopped_notice(c.event), c.notice) << c.notice.value_or("-");
}

// The footer's line says why what did not arrive did not, unless the
// person here refused it.
TEST(PanelReceivedNote, SaysWhyAFileOrBatchDidNotArrive) {
  const struct {
    host::FileEvent event;
    std::string status;
  } cases[] = {
      {host::FileReceived{"p", "отклонено на том компьютере", 0, false}, "Файл не принят"},
      {host::FileReceived{"p", "папка Загрузки/Zavlink недоступна для записи", 0, false},
       "Файл не принят: папка Загрузки/Zavlink недоступна для записи"},
      {host::FileReceived{"p", "остановлено на том компьютере", 0, false},
       "Файл не принят: остановлено на том компьютере"},
      {host::BatchReceived{"p", "«отчёт.pdf»", "/d", "Загрузки/Zavlink", 0, 0, 1, "остановлено на том компьютере"},
       "Получено 0 из 1: «отчёт.pdf» → Загрузки/Zavlink — остановлено на том компьютере"},
      {host::BatchReceived{"p", "«отчёт.pdf»", "/d", "Загрузки/Zavlink", 0, 0, 1},
       "Получено 0 из 1: «отчёт.pdf» → Загрузки/Zavlink"},
  };
  for (const auto& c : cases) {
    auto note = received_note(c.event);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->status, c.status);
  }
}
