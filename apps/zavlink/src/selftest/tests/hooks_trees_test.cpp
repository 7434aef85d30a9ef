/*
 * Tests the ready-made answers to questions, the folder comparison and the private folder. The
 * hooks are called directly with one end of a one-shot channel, and the other end is read as soon
 * as they return. The tree and folder tests work on real files in temporary folders and plant the
 * awkward cases there: odd names, links and files in the way.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "selftest/hooks.hpp"
#include "selftest/private_dir.hpp"
#include "selftest/trees.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::selftest {
namespace {

namespace fs = std::filesystem;

// try_recv does not wait, so the hook has to answer before it returns. A missing answer reads as
// false, the same as a refusal.
bool ask(const host::QuestionHook& hook) {
  auto [tx, rx] = core::Oneshot<bool>::make();
  hook({}, "вопрос", std::move(tx));
  return rx.try_recv().value_or(false);
}

// The reply channel travels inside the question, so it is put there before the question is moved
// into the hook.
host::FilesAnswer offer(const host::FilesHook& hook) {
  auto [tx, rx] = core::Oneshot<host::FilesAnswer>::make();
  host::FilesQuestion q;
  q.reply = std::move(tx);
  hook(std::move(q));
  return rx.try_recv().value_or(host::FilesAnswer{});
}

TEST(SelftestHooks, QuestionsAnsweredInPlaceOfAPerson) {
  auto first = make_counter();
  auto yes_once = yes_to_first(first);
  EXPECT_TRUE(ask(yes_once));
  EXPECT_FALSE(ask(yes_once));
  EXPECT_FALSE(ask(yes_once));
  // The counter goes up for refused questions too: one yes and two refusals make 3.
  EXPECT_EQ(first->load(), 3u);

  auto offers = make_counter();
  auto refuse_once = refuse_first_offer(offers);
  auto a = offer(refuse_once);
  EXPECT_FALSE(a.accept || a.accept_later);
  auto b = offer(refuse_once);
  EXPECT_TRUE(b.accept && b.accept_later);

  auto calls = make_counter();
  EXPECT_FALSE(ask(count_call_questions(calls)));
  EXPECT_EQ(calls->load(), 1u);

  auto control = make_counter();
  // The flag is shared with the hook, so the test can change the answer after the hook was made.
  // The same hook then says no first and yes later.
  auto answer = std::make_shared<std::atomic<bool>>(false);
  auto hook = count_and_answer(control, answer);
  EXPECT_FALSE(ask(hook));
  answer->store(true);
  EXPECT_TRUE(ask(hook));
  EXPECT_EQ(control->load(), 2u);
}

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(SelftestTrees, ListingAndComparison) {
  zavc::test::TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  put(a / "x" / "data.bin", "12345");
  put(a / "note.txt", "проверка");
  fs::create_directories(a / "пустая");
  put(b / "x" / "data.bin", "12345");
  put(b / "note.txt", "проверка");
  fs::create_directories(b / "пустая");
  // The streamed message is evaluated on failure alone, so error() is not called on a successful
  // result.
  EXPECT_TRUE(compare_trees(a, b)) << compare_trees(a, b).error().full();

  // A missing empty folder.
  fs::remove(b / "пустая");
  auto missing = compare_trees(a, b);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("не то: "), std::string::npos) << missing.error().text();
  fs::create_directories(b / "пустая");

  // One changed byte deep inside.
  put(b / "x" / "data.bin", "12346");
  // The file keeps its name and length, so the listings still agree and the difference shows up in
  // the bytes alone. The error names the bare entry, not its path.
  auto changed = compare_trees(a, b);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), "«data.bin» отличается");

  // A file and a folder of one name: the file first.
  const fs::path c = dir / "c";
  put(c / "same", "f");
  fs::create_directories(c / "same2");
  auto listing = sorted_listing(c);
  ASSERT_TRUE(listing);
  // "same" is a prefix of "same2", so it sorts first by name.
  EXPECT_EQ(debug_form(*listing), "[(\"same\", false), (\"same2\", true)]");

  // A name that is not UTF-8 is listed by its replaced form.
  const fs::path d = dir / "d";
  put(d / std::string("bad\xff"), "x");
  auto odd = sorted_listing(d);
  ASSERT_TRUE(odd);
  ASSERT_EQ(odd->size(), 1u);
  // The byte 0xFF cannot occur in UTF-8. It becomes U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(odd->front().first, "bad\xEF\xBF\xBD");

  EXPECT_FALSE(sorted_listing(dir / "none"));
}

TEST(SelftestPrivateDir, OneFolderPerUserClosedToOthers) {
  zavc::test::TempDir dir;
  auto made = private_dir(dir.path());
  ASSERT_TRUE(made) << made.error().full();
  EXPECT_FALSE(made->instead);
  struct stat st {};
  ASSERT_EQ(::lstat(made->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opened up by someone: closed again.
  ::chmod(made->path.c_str(), 0777);
  auto again = private_dir(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, made->path);
  ASSERT_EQ(::lstat(again->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Frees the usual name so that the cases below can plant something there.
  fs::remove(made->path);

  // Another local user took the name first: a fresh folder of this user's
  // beside it serves instead, and the planted thing is neither followed nor used.
  zavc::test::TempDir other;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a link", [&](const fs::path& p) { fs::create_directory_symlink(other.path(), p); }},
      {"a file", [&](const fs::path& p) { put(p, "x"); }},
      {"another user's folder",
       [&](const fs::path& p) {
         fs::create_directory(p);
         // Only root can give it away; as anyone else it stays a file.
         if (::chown(p.c_str(), 4242, 4242) != 0) {
           fs::remove(p);
           put(p, "x");
         }
       }},
  };
  for (auto& c : cases) {
    const fs::path usual = made->path;
    c.plant(usual);
    auto got = private_dir(dir.path());
    ASSERT_TRUE(got) << c.name << ": " << got.error().full();
    EXPECT_TRUE(got->instead) << c.name;
    EXPECT_NE(got->path, usual) << c.name;
    EXPECT_EQ(got->path.parent_path(), dir.path()) << c.name;
    ASSERT_EQ(::lstat(got->path.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_uid, ::getuid()) << c.name;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    // Had the planted link been followed, something would have been created inside its target.
    EXPECT_TRUE(fs::is_empty(other.path())) << c.name;
    fs::remove_all(got->path);
    // Removing a link takes the link itself and leaves its target, so `other` serves the following
    // cases too. With the usual name free again, the next plant can use it.
    fs::remove(usual);
  }

  // A file written there replaces a planted link instead of following it.
  auto fresh = private_dir(dir.path());
  ASSERT_TRUE(fresh);
  const fs::path target = other / "victim";
  put(target, "keep");
  // The link points at a file with known contents. Writing through it would replace "keep", which
  // the last check would notice.
  fs::create_symlink(target, fresh->path / "key");
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(write_private_file(fresh->path / "key", bytes));
  EXPECT_FALSE(fs::is_symlink(fresh->path / "key"));
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace zavc::selftest
