/*
 * Checks how a login is written to disk, read back and forgotten, using real files in a temporary
 * directory. Storing must produce exact bytes and owner-only permissions. Loading turns the
 * missing, damaged or foreign files tried here into "no login" rather than a partial one. Links
 * placed at the file's path must be neither written through nor read through.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "zavc/account/saved.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::account;

namespace {

// The stream is a temporary, so it is flushed and closed by the end of the statement and the bytes
// are on disk before the next read.
void write(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

Saved sample() {
  Saved s;
  s.email = "alice@example.com";
  // The quote and backslash force escaping, and the account id below is the largest 64-bit value,
  // so a round trip through a signed or floating type would show.
  s.token = "tok\"en\\";
  s.account_id = 18'446'744'073'709'551'615ull;
  s.book_key = std::string(64, 'f');
  return s;
}

}  // namespace

TEST(SavedLogin, ExactFileAndMode) {
  test::TempDir dir;
  // Neither parent directory exists, so storing has to create them.
  auto path = dir / "new" / "deeper" / "account.json";
  ASSERT_TRUE(store_saved(sample(), path));
  auto bytes = core::read_file(path);
  ASSERT_TRUE(bytes);
  // Key order, two-space indents and the lack of a final line feed are all part of the expected
  // file.
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"email\": \"alice@example.com\",\n"
            "  \"token\": \"tok\\\"en\\\\\",\n"
            "  \"account_id\": 18446744073709551615,\n"
            "  \"book_key\": \"" +
                std::string(64, 'f') +
                "\"\n"
                "}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file-type bits that st_mode also carries. What is left must give access
  // to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temp file left

  auto back = load_saved(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
}

TEST(SavedLogin, UnusableFilesMeanLoggedOut) {
  test::TempDir dir;
  // Begins after the email, so a case can put its own start in front of an otherwise complete
  // object.
  const std::string good_tail = R"("token":"t","account_id":1,"book_key":"k"})";
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"empty", "", false},
      {"field missing", R"({"email":"e","token":"t","account_id":1})", false},
      {"field twice", R"({"email":"e","email":"f",)" + good_tail, false},
      {"text after the object", R"({"email":"e",)" + good_tail + "x", false},
      {"negative id", R"({"email":"e","token":"t","account_id":-1,"book_key":"k"})", false},
      {"sealed on Windows",
       "ZLDP1\n"
       R"({"email":"e",)" +
           good_tail,
       false},
      {"extra key, other order", R"( {"book_key":"k","x":[1,2],"account_id":1,"token":"t","email":"e"} )", true},
  };
  for (const auto& c : cases) {
    auto path = dir / "account.json";
    // Opening the stream truncates the file, so nothing of the previous case remains.
    write(path, c.bytes);
    EXPECT_EQ(load_saved(path).has_value(), c.loads) << c.what;
  }
  EXPECT_FALSE(load_saved(dir / "missing.json"));
  std::filesystem::create_directory(dir / "adir.json");
  EXPECT_FALSE(load_saved(dir / "adir.json"));
}

TEST(SavedLogin, WriteNeverFollowsALink) {
  test::TempDir dir;
  auto victim = dir / "victim.txt";
  write(victim, "keep");
  auto path = dir / "account.json";
  std::filesystem::create_symlink(victim, path);
  ASSERT_TRUE(store_saved(sample(), path));
  // The link itself is replaced by a regular file, which leaves its target with the old content.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(*core::read_file(victim), "keep");
  // Nor does reading: a link in place of the file is no login.
  std::filesystem::remove(path);
  std::filesystem::create_symlink(victim, path);
  EXPECT_FALSE(load_saved(path));
}

TEST(SavedLogin, FailuresAndForgetting) {
  test::TempDir dir;
  write(dir / "file", "x");
  // The parent is a regular file, so no directory can be made there and the failure comes back as
  // a result.
  EXPECT_FALSE(store_saved(sample(), dir / "file" / "account.json"));

  auto path = dir / "account.json";
  ASSERT_TRUE(store_saved(sample(), path));
  forget_saved(path);
  EXPECT_FALSE(load_saved(path));
  forget_saved(path);  // already gone: ignored
}
