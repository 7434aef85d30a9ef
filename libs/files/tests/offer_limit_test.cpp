// The entry cap of one batch, on a real tree of 100,000 entries.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "helpers.hpp"

namespace zavc::files {
namespace {

namespace fs = std::filesystem;

TEST(CollectOfferLimit, TheHundredThousandAndFirstEntryFails) {
  test::TempDir d;
  fs::create_directories(d / "many");
  // The chosen folder and 99,999 files: exactly 100,000 entries.
  for (int i = 0; i < 99999; ++i) {
    int fd = ::open((d / "many" / fmt::format("{}", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  fs::path chosen[] = {d / "many"};
  auto ok = collect_offer(chosen);
  ASSERT_TRUE(ok) << ok.error().full();
  EXPECT_EQ(ok->offer.count, 100000u);

  fs::create_directories(d / "many" / "one more");
  auto r = collect_offer(chosen);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "больше 100000 файлов и папок — отправьте частями");
}

}  // namespace
}  // namespace zavc::files
