#include <gtest/gtest.h>
#include <sys/stat.h>

#include "zavc/account/admin.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::account;

namespace {
sign::Key32 key_with(std::initializer_list<std::uint8_t> head) {
  sign::Key32 k{};
  k.fill(0xee);
  std::copy(head.begin(), head.end(), k.begin());
  return k;
}
}  // namespace

TEST(AdminAudit, AppendsLines) {
  test::TempDir dir;
  admin::audit_to(dir.path(), 1700000000, "Ноутбук 482-913-053", key_with({0, 15, 0xab}),
                  "вышел из режима администратора");
  admin::audit_to(dir.path(), 0, "p", key_with({1}), "сеанс закрыт — режим администратора завершён");
  auto text = core::read_file(dir / "admin-audit.log");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "1700000000 | Ноутбук 482-913-053 | ключ 000fabeeeeeeeeee | вышел из режима администратора\n"
            "0 | p | ключ 01eeeeeeeeeeeeee | сеанс закрыт — режим администратора завершён\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "admin-audit.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AdminAudit, PeerTextCannotForgeFieldsOrLines) {
  auto line = admin::audit_line(5, "evil | ключ 0000000000000000 | ok\r\n6 | x", key_with({}), "a\\|b\n");
  EXPECT_EQ(line, "5 | evil \\| ключ 0000000000000000 \\| ok\\r\\n6 \\| x | ключ eeeeeeeeeeeeeeee | a\\\\\\|b\\n\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(AdminAudit, MissingFolderIsIgnored) {
  test::TempDir dir;
  admin::audit_to(dir / "absent", 1, "p", key_with({}), "e");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// The hook the host's front ends set: its lines go to the folder named at
// the time of each event, stamped with the current time.
TEST(AdminAudit, HookWritesIntoTheFolderOfTheMoment) {
  test::TempDir dir;
  std::filesystem::path at = dir / "first";
  std::filesystem::create_directories(dir / "first");
  std::filesystem::create_directories(dir / "second");
  auto hook = admin::audit_hook([&at] { return at; });
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  hook("Ноутбук", key_with({0xab}), "вышел из режима администратора");
  at = dir / "second";
  hook("Ноутбук", key_with({0xab}), "сеанс закрыт — режим администратора завершён");
  auto first = core::read_file(dir / "first" / "admin-audit.log");
  auto second = core::read_file(dir / "second" / "admin-audit.log");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->ends_with(" | Ноутбук | ключ abeeeeeeeeeeeeee | вышел из режима администратора\n")) << *first;
  EXPECT_TRUE(second->ends_with(" | сеанс закрыт — режим администратора завершён\n")) << *second;
  EXPECT_GE(std::stoll(first->substr(0, first->find(' '))), before);
}
