#include <gtest/gtest.h>

#include <fstream>

#include "zavc/core/fs.hpp"
#include "zavc/platform/install.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::macos;
namespace fs = std::filesystem;

namespace {

void make_bundle(const fs::path& root, const std::string& marker) {
  fs::create_directories(root / "Contents" / "MacOS");
  std::ofstream(root / "Contents" / "MacOS" / "zavlink") << marker;
  fs::permissions(root / "Contents" / "MacOS" / "zavlink", fs::perms::owner_all);
  fs::create_symlink("MacOS/zavlink", root / "Contents" / "link");
}

std::string marker_of(const fs::path& root) {
  return zavc::core::read_file(root / "Contents" / "MacOS" / "zavlink").value_or("");
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CopyBundle, NewCopyReplacesTheOldOneAndLeavesNothingBehind) {
  zavc::test::TempDir dir;
  make_bundle(dir / "src" / "Zavlink.app", "new");
  make_bundle(dir / "apps" / "Zavlink.app", "old");
  // A leftover of an earlier attempt is cleared first.
  fs::create_directories(dir / "apps" / (".Zavlink.app.new-" + std::to_string(getpid())) / "junk");

  ASSERT_TRUE(copy_bundle(dir / "src" / "Zavlink.app", dir / "apps" / "Zavlink.app"));
  EXPECT_EQ(marker_of(dir / "apps" / "Zavlink.app"), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "apps" / "Zavlink.app" / "Contents" / "link"));
  EXPECT_EQ(
      fs::status(dir / "apps" / "Zavlink.app" / "Contents" / "MacOS" / "zavlink").permissions() & fs::perms::owner_exec,
      fs::perms::owner_exec);
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"Zavlink.app"});

  // Into a folder that does not exist yet.
  ASSERT_TRUE(copy_bundle(dir / "src" / "Zavlink.app", dir / "new" / "deep" / "Zavlink.app"));
  EXPECT_EQ(marker_of(dir / "new" / "deep" / "Zavlink.app"), "new");
}

TEST(CopyBundle, FailedSwapPutsTheOldCopyBack) {
  zavc::test::TempDir dir;
  make_bundle(dir / "src" / "Zavlink.app", "new");
  make_bundle(dir / "apps" / "Zavlink.app", "old");
  BundleOps ops;
  int calls = 0;
  ops.rename = [&](const fs::path& a, const fs::path& b, std::error_code& ec) {
    // The move aside works, putting the new copy in place fails.
    if (++calls == 2) {
      ec = std::make_error_code(std::errc::io_error);
      return;
    }
    fs::rename(a, b, ec);
  };
  auto r = copy_bundle(dir / "src" / "Zavlink.app", dir / "apps" / "Zavlink.app", ops);
  ASSERT_FALSE(r);
  EXPECT_EQ(marker_of(dir / "apps" / "Zavlink.app"), "old");
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"Zavlink.app"});

  // When the old copy cannot even be moved aside, it stays and nothing else is left.
  ops.rename = [](const fs::path&, const fs::path&, std::error_code& ec) {
    ec = std::make_error_code(std::errc::permission_denied);
  };
  r = copy_bundle(dir / "src" / "Zavlink.app", dir / "apps" / "Zavlink.app", ops);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("прежнюю версию в этой папке не заменить: "));
  EXPECT_EQ(marker_of(dir / "apps" / "Zavlink.app"), "old");
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"Zavlink.app"});
}

TEST(CopyBundle, CopyErrors) {
  zavc::test::TempDir dir;
  auto r = copy_bundle(dir / "missing.app", dir / "apps" / "Zavlink.app");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "копирование не удалось — нет прав на запись в эту папку?");
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{});
  EXPECT_EQ(copy_bundle(dir / "missing.app", "Zavlink.app").error().text(), "нет папки у Zavlink.app");
  // A file where the destination folder should be.
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(copy_bundle(dir / "missing.app", dir / "file" / "Zavlink.app"));
}

TEST(Install, NeverOfferedHereAndVolumesAndUninstallText) {
  EXPECT_FALSE(offer_install_from_dmg());
  EXPECT_EQ(volume_of("/Volumes/Zavlink 1.2/Zavlink.app"), fs::path("/Volumes/Zavlink 1.2"));
  EXPECT_FALSE(volume_of("/Volumes"));
  EXPECT_FALSE(volume_of("/Applications/Zavlink.app"));
  EXPECT_FALSE(volume_of("Volumes/x/y"));
  const std::string t = uninstall_text();
  EXPECT_TRUE(t.starts_with("Zavlink для Linux удаляется так: удалите ")) << t;
  EXPECT_NE(t.find("» и файл автозапуска «" + zavc::platform::launch_agent_plist().string() +
                   "», если он есть.\nДанные программы: "),
            std::string::npos)
      << t;
  EXPECT_TRUE(t.ends_with("Zavlink\n"));
  EXPECT_EQ(uninstall_text(fs::path("/opt/Zavlink.app"), "/opt/Zavlink.app/Contents/MacOS/zavlink",
                           "/home/a/.config/autostart/org.zavapp.connect.desktop", "/home/a/.local/share/Zavlink"),
            "Zavlink для Linux удаляется так: удалите папку программы «/opt/Zavlink.app» и файл автозапуска "
            "«/home/a/.config/autostart/org.zavapp.connect.desktop», если он есть.\n"
            "Данные программы: /home/a/.local/share/Zavlink\n");
  EXPECT_EQ(uninstall_text(std::nullopt, "/home/a/bin/zavlink", "/x/auto.desktop", "/d"),
            "Zavlink для Linux удаляется так: удалите файл программы «/home/a/bin/zavlink» и файл автозапуска "
            "«/x/auto.desktop», если он есть.\nДанные программы: /d\n");
}

}  // namespace
