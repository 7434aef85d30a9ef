// The received-files list: what counts as received, order, cap, texts; and
// the page's refresh and open buttons through its facade.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "area/host_updates.hpp"
#include "area/testing/fakes.hpp"
#include "ui/files/files_area.hpp"
#include "ui/files/logic.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/file_transfer_page.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::files_ui;

namespace {

std::string size_text(std::uint64_t b) { return std::to_string(b) + " Б"; }

void write(const std::filesystem::path& p, std::size_t bytes) { std::ofstream(p) << std::string(bytes, 'x'); }

}  // namespace

TEST(ReceivedFiles, ListingKeepsFinishedRegularFilesOnly) {
  test::TempDir dir;
  write(dir / "отчёт.pdf", 3);
  write(dir / "half.bin.part", 5);
  std::filesystem::create_directory(dir / "папка");
  auto files = list_received(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "отчёт.pdf");
  EXPECT_EQ(files[0].size, 3u);
  EXPECT_TRUE(list_received(dir / "missing").empty());
}

TEST(ReceivedFiles, NewestFirstCappedWithSizeAndAge) {
  constexpr std::uint64_t now = 1'000'000;
  constexpr std::int64_t s = 1'000'000'000;
  std::vector<ReceivedFile> files{{"old", (now - 7200) * s, 10},
                                  {"same-1", (now - 30) * s, 1},
                                  {"new", (now - 30) * s + 1, 2},
                                  {"same-2", (now - 30) * s, 3}};
  auto rows = received_rows(files, now, size_text);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "new");
  EXPECT_EQ(rows[1].name, "same-1");  // equal times keep the listing's order
  EXPECT_EQ(rows[2].name, "same-2");
  EXPECT_EQ(rows[3].name, "old");
  EXPECT_EQ(rows[0].detail, "2 Б · только что");

  std::vector<ReceivedFile> many(150, ReceivedFile{"f", 0, 1});
  EXPECT_EQ(received_rows(many, now, size_text).size(), k_max_received_rows);
}

TEST(ReceivedFiles, PageRefreshAndOpenRunOffTheUiThread) {
  ui::test::ensure_gui();
  test::TempDir dir;
  write(dir / "a.txt", 4);
  ui::FileTransferPageFacade page;
  ui::test::check_model(page.received_rows());
  auto services = std::make_shared<area::testing::ManualServices>();
  services->downloads = dir.path().string();
  const std::vector<std::string>& opened = services->opened;
  auto area = std::make_shared<FilesArea>(FilesDeps{services});
  area->attach(&page);
  auto drain = [&] {
    const core::DiskAllowed test_disk;
    services->run();
  };

  Q_EMIT page.refresh_received_files();
  EXPECT_EQ(page.received_rows().size(), 0);
  drain();
  ASSERT_EQ(page.received_rows().size(), 1);
  EXPECT_EQ(page.received_rows().rows()[0].name, "a.txt");
  EXPECT_EQ(page.received_folder(), QString::fromStdString(dir.path().string()));

  Q_EMIT page.open_received_folder();
  EXPECT_TRUE(opened.empty());
  drain();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], dir.path().string());
}

// A file or a folder that a viewer sent here refreshes the list while the
// page is shown; while another page is shown, or for what goes out, nothing
// is read.
TEST(ReceivedFiles, AnArrivalRefreshesTheShownPage) {
  ui::test::ensure_gui();
  test::TempDir dir;
  ui::FileTransferPageFacade page;
  auto services = std::make_shared<area::testing::ManualServices>();
  services->downloads = dir.path().string();
  // Each listing is one pool job.
  int listings = 0;
  auto run = [&] {
    if (services->queue.empty()) return;
    ++listings;
    const core::DiskAllowed test_disk;
    services->run();
  };
  auto area = std::make_shared<FilesArea>(FilesDeps{services});
  area->attach(&page);
  auto updates = area::HostUpdates::create([](std::function<void()> fn) {
    fn();
    return true;
  });
  bool shown = false;
  area->follow(*updates, [&] { return shown; });

  updates->deliver_event(host::HostEvent(host::FileReceived{"Ноутбук", "отчёт.pdf", 3, true}));
  run();
  EXPECT_EQ(listings, 0) << "the page is not shown";
  shown = true;
  updates->deliver_event(host::HostEvent(host::FileSendUpdate{}));
  run();
  EXPECT_EQ(listings, 0) << "a file going out";
  write(dir / "отчёт.pdf", 3);
  updates->deliver_event(host::HostEvent(host::FileReceived{"Ноутбук", "отчёт.pdf", 3, true}));
  run();
  ASSERT_EQ(page.received_rows().size(), 1);
  EXPECT_EQ(page.received_rows().rows()[0].name, "отчёт.pdf");
  write(dir / "фото.jpg", 5);
  updates->deliver_event(host::HostEvent(host::BatchReceived{"Ноутбук", "фото.jpg", dir.path(), "Загрузки", 5, 1, 0}));
  run();
  EXPECT_EQ(page.received_rows().size(), 2);
  EXPECT_EQ(listings, 2);
}
