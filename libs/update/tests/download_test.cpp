/*
 * Drives update::download against the fixture's site and checks the file on disk, the posted
 * percents and the exact error text. Most cases publish bytes with serve(), which returns the
 * asset describing them, and hand that asset to run(), which completes the transfer and gathers
 * progress in posted_. Served and described bytes may differ, which is how oversized, short and
 * corrupted files are made. Site faults and a manual clock cover broken and stalled connections.
 * One test needs no site and checks update::download_dir under a changed XDG_CACHE_HOME.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "update_fixture.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/update/download.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

class DownloadTest : public test::UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    // Only the paths are built here. A test that wants the folder to exist beforehand makes it
    // itself; otherwise the download has to create it.
    folder_ = dir_ / "cache" / "Zavlink update";
    dest_ = folder_ / "zavlink-mac-0.31.zip";
  }

  // Publishes bytes as the asset file and returns the asset that describes
  // `described` (defaults to the same bytes).
  update::Asset serve(const std::string& served, std::optional<std::string> described = std::nullopt) {
    put_file("zavlink-mac-0.31.zip", served);
    // Digest and size both come from d, so serve(flipped, bytes) gives an asset whose size fits
    // the served file while its digest does not.
    const std::string& d = described ? *described : served;
    return update::Asset{site_->base_url() + "/zavlink-mac-0.31.zip", test::sha256_hex(d), d.size()};
  }

  Result<void> run(const update::Asset& asset, bool manual_clock = false, core::Duration step = {},
                   core::Duration head_timeout = std::chrono::seconds(30)) {
    // posted_ is appended to and not cleared here, so a test that runs several downloads clears it
    // between them or sees the percents of all runs together.
    auto reporter = std::make_shared<update::ProgressReporter>([this](int p) { posted_.push_back(p); });
    return drive(update::download(client(manual_clock, true, head_timeout), asset, dest_, reporter), step);
  }

  // The folder holds nothing, or only the finished file.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload a missing folder yields no entries instead of throwing, so "no
    // folder" and "empty folder" both compare equal to an empty list.
    for (auto& e : fs::directory_iterator(folder_, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path folder_;
  fs::path dest_;
  std::vector<int> posted_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(DownloadTest, VerifiedFileLandsInAPrivateFolderWithWholePercentSteps) {
  const std::string bytes = test::random_bytes(700'000);
  ASSERT_TRUE(run(serve(bytes)));
  EXPECT_EQ(slurp(dest_), bytes);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"zavlink-mac-0.31.zip"});
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dest_.c_str(), &st), 0);
  // Looser than the folder check: only group and other bits must be off, so 0600 and 0700 both
  // pass.
  EXPECT_EQ(st.st_mode & 077, 0u);

  ASSERT_GE(posted_.size(), 2u);
  EXPECT_EQ(posted_.front(), 0);
  EXPECT_EQ(posted_.back(), 100);
  // 0 to 100 gives 101 distinct values; together with the strict increase below, this means no
  // percent is posted twice.
  EXPECT_LE(posted_.size(), 101u);
  for (size_t i = 1; i < posted_.size(); ++i) EXPECT_LT(posted_[i - 1], posted_[i]);
}

TEST_F(DownloadTest, SmallFileJumpsFromZeroToHundredAndReplacesAnEarlierDownload) {
  ASSERT_TRUE(core::create_private_dir(folder_));
  ASSERT_TRUE(core::write_file_atomic(dest_, "earlier download"));
  ASSERT_TRUE(run(serve("0123456789")));
  EXPECT_EQ(slurp(dest_), "0123456789");
  EXPECT_EQ(posted_, (std::vector<int>{0, 100}));
}

TEST_F(DownloadTest, UpperCaseDigestMatches) {
  const std::string bytes = test::random_bytes(1000);
  update::Asset a = serve(bytes);
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : a.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(run(a));
  EXPECT_EQ(slurp(dest_), bytes);
}

TEST_F(DownloadTest, FailedChecksLeaveNoPartFile) {
  const std::string bytes = test::random_bytes(200'000);
  struct Case {
    std::string name;
    std::string served;
    std::string described;
    std::string want;
  };
  std::string flipped = bytes;
  // One flipped bit keeps the length at 200000, so the size checks pass and only the digest can
  // tell the files apart.
  flipped[123'456] ^= 1;
  const Case cases[] = {
      {"one byte more", bytes + "!", bytes, "файл обновления больше, чем обещано"},
      {"closed early", bytes.substr(0, 199'990), bytes,
       "файл обновления скачался не полностью (199990 из 200000 байт)"},
      {"wrong digest", flipped, bytes, "файл обновления повреждён (sha256 не совпадает)"},
  };
  for (const Case& c : cases) {
    // Without this, front() below would still be the 0 posted by the first case.
    posted_.clear();
    auto r = run(serve(c.served, c.described));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), c.want) << c.name;
    EXPECT_EQ(folder_entries(), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.front(), 0);
  }
}

TEST_F(DownloadTest, ConnectionClosedInsideThePromisedLength) {
  const std::string bytes = test::random_bytes(300'000);
  // Unlike "closed early" above, where the site serves a complete but shorter file, here the
  // connection ends 200000 bytes before the response does, so the error is about the transfer and
  // not the size.
  site_->faults().close_body_after = 100'000;
  auto r = run(serve(bytes));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "загрузка оборвалась (соединение закрыто раньше конца ответа)");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{});
}

TEST_F(DownloadTest, StalledBodyEndsOnTheClockAndFreesTheFlag) {
  const std::string bytes = test::random_bytes(300'000);
  site_->faults().stall_body_after = 50'000;
  // The huge head timeout takes that limit out of play: steps of 31 s cannot reach it, so the
  // stalled body has to be what ends the download.
  auto r = run(serve(bytes), true, std::chrono::seconds(31), std::chrono::hours(1'000'000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "загрузка оборвалась (сайт обновлений перестал присылать данные)");
  EXPECT_EQ(posted_.front(), 0);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{});
}

TEST_F(DownloadTest, SiteWithoutAnswerEndsOnTheClock) {
  update::Asset a = serve("0123456789");
  site_->faults().stall_head = true;
  // The default head timeout is 30 s, so a single 31 s step is already past it.
  auto r = run(a, true, std::chrono::seconds(31));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "файл обновления не скачивается (сайт обновлений не отвечает)");
  // Progress starts after the site's head arrives; here not even 0 is posted.
  EXPECT_TRUE(posted_.empty());
}

TEST_F(DownloadTest, RefusedBeforeAnyRequest) {
  update::Asset a = serve("0123456789");
  const std::string base = site_->base_url();
  struct Case {
    std::string name;
    update::Asset asset;
    std::string want;
  };
  // The second address begins with the base's very characters, and the third even with the base
  // and a slash, so a bare prefix comparison would accept both. The last case is one byte over the
  // limit of 200 * 1024 * 1024 = 209715200.
  const Case cases[] = {
      {"another host", {"https://evil.example/download/a.zip", a.sha256, 10}, "файл обновления не с сайта обновлений"},
      {"base continued without a slash", {base + "s/a.zip", a.sha256, 10}, "файл обновления не с сайта обновлений"},
      {"climbing out", {base + "/../a.zip", a.sha256, 10}, "файл обновления не с сайта обновлений"},
      {"too big", {a.url, a.sha256, 209'715'201}, "файл обновления слишком большой"},
  };
  for (const Case& c : cases) {
    auto r = run(c.asset);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), c.want) << c.name;
  }
  EXPECT_EQ(site_->requests(), 0u);

  // The largest allowed size passes the check and is asked for.
  auto at_limit = run({base + "/missing.zip", a.sha256, 209'715'200});
  // The 404 is the proof that the size check let this asset through, since it can only come from
  // the site.
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().full(), "сайт обновлений ответил 404");
  EXPECT_EQ(site_->requests(), 1u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{});
  // posted_ was not cleared in this test, so this covers the refused cases as well as the 404.
  EXPECT_TRUE(posted_.empty());
}

TEST_F(DownloadTest, PlantedLinksAreNotFollowed) {
  // A symbolic link where the part file will be made must not carry the
  // download into the file it points to.
  ASSERT_TRUE(core::create_private_dir(folder_));
  const fs::path victim = dir_ / "victim.txt";
  ASSERT_TRUE(core::write_file_atomic(victim, "keep me"));
  // The name must match the part file that download makes for dest_, with .part in place of .zip.
  // If that naming changes, the link is no longer in the way and this test passes without testing
  // anything.
  fs::create_symlink(victim, folder_ / "zavlink-mac-0.31.part");
  ASSERT_TRUE(run(serve("0123456789")));
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_EQ(slurp(dest_), "0123456789");

  // A download folder that is a link is refused.
  fs::remove_all(folder_);
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", folder_);
  auto r = run(serve("0123456789"));
  ASSERT_FALSE(r);
  // The refusal must come before anything is written through the link.
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST(DownloadDir, PerUserCacheFolder) {
  const char* old = std::getenv("XDG_CACHE_HOME");
  // The value is copied because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", "/home/u/.cache-x", 1);
  EXPECT_EQ(update::download_dir().value(), fs::path("/home/u/.cache-x/Zavlink/Zavlink update"));
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  auto d = update::download_dir();
  ASSERT_TRUE(d);
  // A relative value must not lead to a folder that depends on the working directory.
  EXPECT_TRUE(d->is_absolute());
  EXPECT_EQ(d->filename(), "Zavlink update");
  // rfind with position 0 can match only at the start, so this reads "does not begin with /tmp/".
  EXPECT_NE(d->string().rfind("/tmp/", 0), 0u);
  if (saved) {
    ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

TEST_F(DownloadTest, AbortedTransferLeavesTheSiteServing) {
  // The client stops early while the site still has megabytes to write.
  const std::string bytes = test::random_bytes(8'000'000);
  update::Asset a = serve(bytes);
  // The digest still describes all 8000000 bytes; only the promised size shrinks, so the client
  // gives up soon after byte 1000.
  a.size = 1000;
  auto r = run(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "файл обновления больше, чем обещано");
  // A second download from the same site shows that it outlived the connection dropped in the
  // middle of its writing.
  ASSERT_TRUE(run(serve("0123456789")));
  EXPECT_EQ(slurp(dest_), "0123456789");
}
