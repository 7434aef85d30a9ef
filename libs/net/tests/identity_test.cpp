// device.key: creation, reloading, damaged and sealed files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "zavc/core/fs.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/sign/sealed.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::identity {
namespace {

void write_raw(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(Identity, MissingFileCreatesAPrivateKeyThatReloadsTheSame) {
  test::TempDir dir;
  auto path = dir / "sub" / "device.key";
  auto first = load_or_create(path);
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(std::filesystem::file_size(path), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the key file is left in the folder (no temp file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  auto again = load_or_create(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->public_key(), first->public_key());
  EXPECT_EQ(p2p::public_key_of(endpoint_key(*again)), first->public_key());
}

TEST(Identity, WrongLengthIsAnErrorAndTheFileStays) {
  for (std::size_t n : {0u, 31u, 33u}) {
    SCOPED_TRACE(n);
    test::TempDir dir;
    auto path = dir / "device.key";
    std::string bytes(n, '\x5a');
    write_raw(path, bytes);
    auto r = load_or_create(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "файл ключа " + path.string() + " повреждён");
    EXPECT_EQ(*core::read_file(path), bytes);
  }
}

TEST(Identity, SealedFileIsKeptAsideAndReplaced) {
  test::TempDir dir;
  auto path = dir / "device.key";
  std::string sealed = std::string(sign::sealed::k_marker) + "opaque";
  write_raw(path, sealed);
  auto r = load_or_create(path);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(std::filesystem::file_size(path), 32u);
  int kept = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    auto name = e.path().filename().string();
    if (name.starts_with("device.key.unreadable-")) {
      ++kept;
      EXPECT_EQ(*core::read_file(e.path()), sealed);
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(Identity, UnreadableFileIsAnErrorAndNotReplaced) {
  // A folder where the file is expected: it exists but cannot be read.
  test::TempDir dir;
  auto path = dir / "device.key";
  std::filesystem::create_directory(path);
  auto r = load_or_create(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "чтение " + path.string());
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(Identity, EndpointKeyMatchesTheDeviceKeyForAnySecret) {
  for (int i = 0; i < 8; ++i) {
    auto key = sign::crypto::generate_device_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(p2p::public_key_of(endpoint_key(*key)), key->public_key());
  }
}

}  // namespace
}  // namespace zavc::net::identity
