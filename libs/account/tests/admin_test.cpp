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
