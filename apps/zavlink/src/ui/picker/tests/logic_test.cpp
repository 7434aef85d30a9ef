// The picker's sources, change detection, selection and ticks, by table.
#include "ui/picker/logic.hpp"

#include <gtest/gtest.h>

#include "host/capture_plan.hpp"

using namespace zavc;
using namespace zavc::ui::picker;

namespace {

// The defaults describe a window that gets listed: 800 × 600, and an owner pid of 100, which
// differs from the own_pid of 7 set in desktop(). A case changes only the field it is about.
macos::WindowInfo win(std::uint32_t id, std::string title, std::string owner = "Pages", double w = 800,
                      double h = 600) {
  macos::WindowInfo i;
  i.number = id;
  i.title = std::move(title);
  i.owner_name = std::move(owner);
  i.owner_pid = 100;
  i.width = w;
  i.height = h;
  return i;
}

// The first monitor is the primary at 60 Hz. The second has a refresh rate of 0, so the tables
// also cover a monitor whose rate is not known.
Desktop desktop(std::vector<macos::WindowInfo> windows) {
  Desktop d;
  d.monitors =
      std::vector<macos::MonitorChoice>{{"a", 0, 0, 2560, 1440, 60, true, 1}, {"b", 2560, 0, 1920, 1080, 0, false, 2}};
  d.windows = std::move(windows);
  d.own_pid = 7;
  return d;
}

auto never_hidden = [](std::uint64_t) { return false; };

// Monitor indexes count from 0 while the labels count from 1, so screen(0) is the one shown as
// "Монитор 1".
ShareSource screen(std::uint8_t i) { return ShareSource{ShareSource::Screen{i}}; }
ShareSource window(std::uint64_t id, std::string title = "") { return ShareSource{ShareSource::Window{id, title}}; }

}  // namespace

// Eleven windows go in and six come out, in the order given. Dropped are the program's own window
// (pid 7), the one on layer 25, those 79 wide or 59 high, and the one whose width is not a number.
// Window 10, at exactly 80 × 60, stays, so both limits are inclusive.
TEST(PickerSources, ScreensAndTheWindowsThatQualify) {
  auto own = win(1, "Zavlink");
  own.owner_pid = 7;
  auto layered = win(2, "Панель");
  layered.layer = 25;
  std::vector<macos::WindowInfo> windows{win(3, "Отчёт"),
                                         win(4, "Pages"),
                                         win(5, "  ", "Pages"),
                                         win(6, "", ""),
                                         own,
                                         layered,
                                         win(8, "Узкое", "Pages", 79, 600),
                                         win(9, "Низкое", "Pages", 800, 59),
                                         win(10, "Ровно", "Pages", 80, 60),
                                         win(11, "Не число", "Pages", std::nan(""), 600),
                                         win(12, "  Отчёт  ", " Pages ")};
  // Being hidden does not remove a window from the list: window 4 keeps its row and only its
  // subtitle changes.
  auto hidden = [](std::uint64_t id) { return id == 4; };
  // The current source is passed without the title its row will carry, so the mark has to be found
  // by window id.
  const auto lists = list_sources(desktop(windows), window(10), hidden);

  ASSERT_EQ(lists.screens.size(), 2u);
  EXPECT_EQ(lists.screen_rows[0].title, "Монитор 1 · основной");
  EXPECT_EQ(lists.screen_rows[0].subtitle, "2560 × 1440 · 60 Гц");
  EXPECT_EQ(lists.screen_rows[1].title, "Монитор 2");
  // A rate of 0 leaves the Hz part out of the subtitle altogether.
  EXPECT_EQ(lists.screen_rows[1].subtitle, "1920 × 1080");

  std::vector<std::string> labels;
  for (const auto& r : lists.window_rows) labels.push_back(r.title);
  // Title and owner are trimmed before they are joined, so window 12 reads the same as window 3.
  // The owner is said once when the title equals it (window 4) and stands alone when the title is
  // only spaces (window 5).
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Отчёт — Pages", "Pages", "Pages", "", "Ровно — Pages", "Отчёт — Pages"}));
  EXPECT_EQ(lists.window_rows[1].subtitle, "окно программы · свёрнуто, покажется, когда развернёте");
  EXPECT_EQ(lists.window_rows[0].subtitle, "окно программы");
  // The label, not the raw title, goes with the source; only the shown window is marked.
  EXPECT_EQ(std::get<ShareSource::Window>(lists.windows[0].what).title, "Отчёт — Pages");
  // Row 4 is window 10: the ids that remain are 3, 4, 5, 6, 10 and 12.
  for (std::size_t i = 0; i < lists.window_rows.size(); ++i) EXPECT_EQ(lists.window_rows[i].is_current, i == 4);
  EXPECT_FALSE(lists.screen_rows[0].is_current);

  // Index 1 marks the second row, which would fail if the 1-based number in the label were
  // compared instead.
  const auto on_screen_1 = list_sources(desktop({}), screen(1), never_hidden);
  EXPECT_FALSE(on_screen_1.screen_rows[0].is_current);
  EXPECT_TRUE(on_screen_1.screen_rows[1].is_current);
  EXPECT_TRUE(on_screen_1.windows.empty());
}

// The two halves of the listing are independent: a failed read of the monitors leaves the screens
// empty, but the windows are still listed. The cap keeps the first sixty in the order given, so of
// ids 1 to 75 the last one kept is 60.
TEST(PickerSources, AtMostSixtyWindowsAndScreensWithoutMonitors) {
  std::vector<macos::WindowInfo> many;
  for (std::uint32_t i = 1; i <= 75; ++i) many.push_back(win(i, "Окно " + std::to_string(i)));
  auto d = desktop(many);
  d.monitors = fail(Error("нет X"));
  const auto lists = list_sources(d, std::nullopt, never_hidden);
  EXPECT_TRUE(lists.screens.empty());
  ASSERT_EQ(lists.windows.size(), 60u);
  EXPECT_EQ(std::get<ShareSource::Window>(lists.windows.back().what).id, 60u);
}

TEST(PickerSources, LabelsOfSources) {
  EXPECT_EQ(source_label(screen(0)), "Монитор 1");
  // The largest index a uint8 holds must still give 256; adding 1 in eight bits would wrap to
  // "Монитор 0".
  EXPECT_EQ(source_label(screen(255)), "Монитор 256");
  EXPECT_EQ(source_label(window(1, "Почта")), "окно «Почта»");
  EXPECT_EQ(source_label(window(1, std::string(40, 'x'))), "окно «" + std::string(40, 'x') + "»");
  std::string long_title;
  // The limit of 40 counts characters, not bytes. This letter takes two bytes in UTF-8, so a cut
  // by bytes would keep only 20 of them. A title of exactly 40 is left whole, and the ellipsis
  // comes on top of the 40 that are kept.
  for (int i = 0; i < 41; ++i) long_title += "ж";
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "ж";
  EXPECT_EQ(source_label(window(1, long_title)), "окно «" + cut + "…»");
}

TEST(PickerSources, AudienceNamesOnePeerOnceOrCountsThem) {
  // Stands in for the address book, looked up by the ID written with dashes. It knows one peer by
  // a real name and one whose saved name is just the ID.
  const auto book = [](std::string_view id) {
    if (id == "205-418-937") return std::string("Ира");
    // An entry saved without a name keeps its ID as one.
    return id == "976-406-348" ? std::string("976-406-348") : std::string();
  };
  // A label's parts are separated by " · ", with the ID first, then perhaps a name, then the
  // route. The route must not be taken for a name when the name is absent, as in "482-913-053 ·
  // напрямую". With two or more labels no names are given, only the count.
  const struct {
    std::vector<std::string> labels;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"482-913-053"}, "482 913 053"},
      {{"482-913-053 · напрямую"}, "482 913 053"},
      {{"482-913-053 · Аня · напрямую"}, "Аня · 482 913 053"},
      // A peer without a name gives its ID as the name, in either form: said once.
      {{"338-379-853 · 338-379-853 · напрямую"}, "338 379 853"},
      {{"976-406-348 · 976 406 348 · напрямую"}, "976 406 348"},
      // The book's name first; one that is only the ID is none.
      {{"205-418-937 · ноутбук · напрямую"}, "Ира · 205 418 937"},
      {{"976-406-348 · через сервер"}, "976 406 348"},
      {{"482-913-053 · Аня · напрямую", "338-379-853 · Боря"}, "2 собеседникам"},
  };
  for (const auto& c : cases) EXPECT_EQ(audience_label(c.labels, book), c.want) << ::testing::PrintToString(c.labels);
}

// What a change picker marks as shown now: a paused show of a window that
// was closed shows nothing, so none of the monitors is marked.
TEST(PickerSources, TheSourceShownNow) {
  // A window id of 0 means that a monitor is shown, so the title is filled in only for a real
  // window.
  const auto session = [](host::ShareStatus status, std::uint64_t window, std::uint8_t monitor, std::string caption) {
    host::HostSessionInfo s;
    s.share_status = status;
    s.window_id = window;
    s.window_title = window != 0 ? "Узор" : "";
    s.monitor = monitor;
    s.share_caption = std::move(caption);
    return s;
  };
  // Flattens the optional source to text so that the table can hold plain strings and a failure
  // prints what was found.
  const auto described = [](const std::optional<ShareSource>& s) {
    if (!s) return std::string("none");
    if (const auto* w = std::get_if<ShareSource::Window>(&s->what))
      return "window " + std::to_string(w->id) + " " + w->title;
    return "screen " + std::to_string(std::get<ShareSource::Screen>(s->what).monitor);
  };
  using host::ShareStatus;
  const struct {
    const char* name;
    host::HostSessionInfo first;
    const char* shown;
  } cases[] = {
      {"a window", session(ShareStatus::Showing, 41, 0, ""), "window 41 Узор"},
      {"the second monitor", session(ShareStatus::Showing, 0, 1, ""), "screen 1"},
      {"a monitor paused by hand", session(ShareStatus::Paused, 0, 0, ""), "screen 0"},
      {"a minimised window", session(ShareStatus::Showing, 41, 0, host::k_caption_hidden), "window 41 Узор"},
      {"a closed window", session(ShareStatus::Paused, 0, 0, host::k_caption_closed), "none"},
  };
  // The monitor paused by hand and the closed window have the same status, window id and monitor
  // index. Only the caption tells them apart, so shown_source has to look at it.
  for (const auto& c : cases) EXPECT_EQ(described(shown_source(c.first)), c.shown) << c.name;
}

// Where the picker goes beside the windows that stay on top (the session
// panel): in pixels, title bar included.
TEST(PickerPlace, ClearOfThePanelAndOnTheScreen) {
  namespace picker = zavc::ui::picker;
  // The monitors share one coordinate space: the second begins at x = 1920, so positions on it
  // include that offset.
  const std::vector<macos::MonitorChoice> two = {{"a", 0, 0, 1920, 1080, 60, true, 1},
                                                 {"b", 1920, 0, 1280, 720, 60, false, 2}};
  // The wanted size may shrink to make room beside what is on top, but not below the least size.
  // When no free space is that large, the picker is centred and may be covered.
  const picker::Size want{920, 700}, least{720, 480};
  const struct {
    const char* name;
    std::vector<macos::MonitorChoice> monitors;
    std::vector<picker::Rect> on_top;
    std::optional<picker::Rect> at;
  } cases[] = {
      {"nothing on top: centred on the primary", two, {}, picker::Rect{500, 190, 920, 700}},
      {"the panel at the top leaves the centre free", two, {{480, 34, 960, 148}}, picker::Rect{500, 190, 920, 700}},
      {"the panel's menu open: below it, lower", two, {{480, 34, 960, 410}}, picker::Rect{500, 452, 920, 620}},
      {"the panel on the small monitor: there, below it",
       two,
       {{2080, 34, 960, 148}},
       picker::Rect{2100, 190, 920, 522}},
      {"the panel low: above it", two, {{480, 800, 960, 148}}, picker::Rect{500, 50, 920, 700}},
      {"a tall window on the left: right of it", two, {{0, 0, 700, 1080}}, picker::Rect{850, 190, 920, 700}},
      {"the panel's menu open and a small window low on the right: neither covered",
       two,
       {{480, 34, 960, 410}, {1560, 860, 320, 180}},
       picker::Rect{500, 452, 920, 620}},
      {"no space clear of both: centred",
       two,
       {{480, 34, 960, 410}, {800, 900, 320, 150}},
       picker::Rect{500, 190, 920, 700}},
      {"on top of nothing on a monitor: the primary", two, {{5000, 5000, 100, 100}}, picker::Rect{500, 190, 920, 700}},
      {"no room beside it: centred, within the screen",
       {{"small", 0, 0, 1024, 600, 60, true, 1}},
       {{32, 34, 960, 148}},
       picker::Rect{52, 0, 920, 600}},
      {"no primary: the first", {{"x", 100, 0, 1000, 800, 60, false, 1}}, {}, picker::Rect{140, 50, 920, 700}},
      {"no usable monitor", {{"zero", 0, 0, 0, 0, 60, true, 1}}, {}, std::nullopt},
  };
  // The last argument is the gap in pixels, kept from the windows on top and from the monitor's
  // edges. With the menu open the panel ends at 34 + 410 = 444, so the picker starts at 452 and
  // its height is cut to 1080 - 8 - 452 = 620. With a second window at y = 900, only 892 - 452 =
  // 440 is left, less than the least height of 480, so the picker falls back to the centre.
  for (const auto& c : cases) EXPECT_EQ(place_picker(c.monitors, c.on_top, want, least, 8), c.at) << c.name;

  // A change of the monitors leaves a picker that is still on one and clear of the panel.
  const std::vector<picker::Rect> panel = {{480, 34, 960, 148}};
  // The panel ends at y = 182 and this picker starts at 190, so the two do not meet.
  EXPECT_TRUE(placed_well(two, panel, {500, 190, 920, 700}));
  // Filling a monitor edge to edge passes: the gap that place_picker keeps is not demanded here.
  EXPECT_TRUE(placed_well(two, panel, {1920, 0, 1280, 720})) << "all of the second monitor";
  EXPECT_FALSE(placed_well(two, panel, {500, 100, 920, 700})) << "under the panel";
  // The right edge is at 1500 + 920 = 2420, past 1920. Lying on the two monitors together is not
  // enough; one of them has to hold the whole picker.
  EXPECT_FALSE(placed_well(two, panel, {1500, 190, 920, 700})) << "across the monitors' edge";
  EXPECT_FALSE(placed_well({{"small", 0, 0, 1280, 720, 60, true, 1}}, panel, {500, 190, 920, 700})) << "off the screen";
}

TEST(PickerRefresh, ChangesSelectionAndTicks) {
  const auto before =
      list_sources(desktop({win(1, "A"), win(2, "B"), win(3, "C"), win(4, "D")}), std::nullopt, never_hidden);
  auto minimised = [](std::uint64_t id) { return id == 2; };
  struct Case {
    const char* name;
    SourceLists after;
    bool changed;
  } cases[] = {
      {"same", before, false},
      // Subtitles are not compared: a minimised window waits for a real change.
      {"subtitle only",
       list_sources(desktop({win(1, "A"), win(2, "B"), win(3, "C"), win(4, "D")}), std::nullopt, minimised), false},
      {"a title changed",
       list_sources(desktop({win(1, "A"), win(2, "B2"), win(3, "C"), win(4, "D")}), std::nullopt, never_hidden), true},
      {"a window closed", list_sources(desktop({win(1, "A"), win(3, "C"), win(4, "D")}), std::nullopt, never_hidden),
       true},
      {"order changed",
       list_sources(desktop({win(2, "B"), win(1, "A"), win(3, "C"), win(4, "D")}), std::nullopt, never_hidden), true},
  };
  // The order counts as well as the content: swapping A and B is a change even though the same
  // windows are listed.
  for (const auto& c : cases) EXPECT_EQ(lists_changed(before, c.after), c.changed) << c.name;

  // The selected window moves up as windows above it close; a closed one is gone.
  const auto after = list_sources(desktop({win(2, "B"), win(4, "D")}), std::nullopt, never_hidden);
  // Window 4 was in row 3 and is now in row 1. The lookup goes by id, so a selection can be
  // carried to the new row after a listing.
  EXPECT_EQ(find_source(after, window(4)), (std::pair{ui::PickerTab::Windows, 1}));
  EXPECT_EQ(find_source(after, window(3)), std::nullopt);
  EXPECT_EQ(find_source(after, screen(1)), (std::pair{ui::PickerTab::Screens, 1}));
  // Titles never count for sameness.
  EXPECT_TRUE(same_source(window(4, "x"), window(4, "y")));
  // A window and a monitor with the same number are different sources, so the kind is compared
  // before the number.
  EXPECT_FALSE(same_source(window(1), screen(1)));

  struct Tick {
    std::uint32_t n;
    TickStep step;
  } ticks[] = {{1, TickStep::None},     {4, TickStep::Previews},      {8, TickStep::Previews},
               {12, TickStep::Listing}, {16, TickStep::Previews},     {24, TickStep::Listing},
               {0, TickStep::Listing},  {4294967295u, TickStep::None}};
  // Multiples of 12 list and the other multiples of 4 take previews; a tick gives one step, so the
  // listing wins where both fall due. The last two rows cover the counter's wrap: 4294967295 does
  // nothing and the 0 that follows it lists.
  for (const auto& t : ticks) EXPECT_EQ(tick_step(t.n), t.step) << t.n;
}
