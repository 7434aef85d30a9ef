// The picker's sources, change detection, selection and ticks, by table.
#include "ui/picker/logic.hpp"

#include <gtest/gtest.h>

using namespace zavc;
using namespace zavc::ui::picker;

namespace {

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

Desktop desktop(std::vector<macos::WindowInfo> windows) {
  Desktop d;
  d.monitors =
      std::vector<macos::MonitorChoice>{{"a", 0, 0, 2560, 1440, 60, true, 1}, {"b", 2560, 0, 1920, 1080, 0, false, 2}};
  d.windows = std::move(windows);
  d.own_pid = 7;
  return d;
}

auto never_hidden = [](std::uint64_t) { return false; };

ShareSource screen(std::uint8_t i) { return ShareSource{ShareSource::Screen{i}}; }
ShareSource window(std::uint64_t id, std::string title = "") { return ShareSource{ShareSource::Window{id, title}}; }

}  // namespace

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
  auto hidden = [](std::uint64_t id) { return id == 4; };
  const auto lists = list_sources(desktop(windows), window(10), hidden);

  ASSERT_EQ(lists.screens.size(), 2u);
  EXPECT_EQ(lists.screen_rows[0].title, "Монитор 1 · основной");
  EXPECT_EQ(lists.screen_rows[0].subtitle, "2560 × 1440 · 60 Гц");
  EXPECT_EQ(lists.screen_rows[1].title, "Монитор 2");
  EXPECT_EQ(lists.screen_rows[1].subtitle, "1920 × 1080");

  std::vector<std::string> labels;
  for (const auto& r : lists.window_rows) labels.push_back(r.title);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Отчёт — Pages", "Pages", "Pages", "", "Ровно — Pages", "Отчёт — Pages"}));
  EXPECT_EQ(lists.window_rows[1].subtitle, "окно программы · свёрнуто, покажется, когда развернёте");
  EXPECT_EQ(lists.window_rows[0].subtitle, "окно программы");
  // The label, not the raw title, goes with the source; only the shown window is marked.
  EXPECT_EQ(std::get<ShareSource::Window>(lists.windows[0].what).title, "Отчёт — Pages");
  for (std::size_t i = 0; i < lists.window_rows.size(); ++i) EXPECT_EQ(lists.window_rows[i].is_current, i == 4);
  EXPECT_FALSE(lists.screen_rows[0].is_current);

  const auto on_screen_1 = list_sources(desktop({}), screen(1), never_hidden);
  EXPECT_FALSE(on_screen_1.screen_rows[0].is_current);
  EXPECT_TRUE(on_screen_1.screen_rows[1].is_current);
  EXPECT_TRUE(on_screen_1.windows.empty());
}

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
  EXPECT_EQ(source_label(screen(255)), "Монитор 256");
  EXPECT_EQ(source_label(window(1, "Почта")), "окно «Почта»");
  EXPECT_EQ(source_label(window(1, std::string(40, 'x'))), "окно «" + std::string(40, 'x') + "»");
  std::string long_title;
  for (int i = 0; i < 41; ++i) long_title += "ж";
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "ж";
  EXPECT_EQ(source_label(window(1, long_title)), "окно «" + cut + "…»");
}

TEST(PickerSources, AudienceNamesOnePeerOnceOrCountsThem) {
  const struct {
    std::vector<std::string> labels;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"482-913-053"}, "482-913-053"},
      {{"482-913-053 · напрямую"}, "482-913-053"},
      {{"482-913-053 · Аня · напрямую"}, "Аня · 482-913-053"},
      // A peer without a name gives its ID as the name: said once.
      {{"338-379-853 · 338-379-853 · напрямую"}, "338-379-853"},
      {{"482-913-053 · Аня · напрямую", "338-379-853 · Боря"}, "2 собеседникам"},
  };
  for (const auto& c : cases) EXPECT_EQ(audience_label(c.labels), c.want) << ::testing::PrintToString(c.labels);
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
  for (const auto& c : cases) EXPECT_EQ(lists_changed(before, c.after), c.changed) << c.name;

  // The selected window moves up as windows above it close; a closed one is gone.
  const auto after = list_sources(desktop({win(2, "B"), win(4, "D")}), std::nullopt, never_hidden);
  EXPECT_EQ(find_source(after, window(4)), (std::pair{ui::PickerTab::Windows, 1}));
  EXPECT_EQ(find_source(after, window(3)), std::nullopt);
  EXPECT_EQ(find_source(after, screen(1)), (std::pair{ui::PickerTab::Screens, 1}));
  // Titles never count for sameness.
  EXPECT_TRUE(same_source(window(4, "x"), window(4, "y")));
  EXPECT_FALSE(same_source(window(1), screen(1)));

  struct Tick {
    std::uint32_t n;
    TickStep step;
  } ticks[] = {{1, TickStep::None},     {4, TickStep::Previews},      {8, TickStep::Previews},
               {12, TickStep::Listing}, {16, TickStep::Previews},     {24, TickStep::Listing},
               {0, TickStep::Listing},  {4294967295u, TickStep::None}};
  for (const auto& t : ticks) EXPECT_EQ(tick_step(t.n), t.step) << t.n;
}
