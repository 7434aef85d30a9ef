// The trusted-devices page's rows and the revoking of administrator-mode grants.
#include "ui/trust/logic.hpp"

#include <gtest/gtest.h>

#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::ui::trust;
using zavc::account::trust::TrustedDevice;

namespace {

TrustedDevice device(std::string id, std::string name, std::uint64_t added, std::uint64_t used) {
  TrustedDevice d;
  d.id_text = std::move(id);
  d.name = std::move(name);
  d.key.fill(0xAB);
  d.added = added;
  d.last_used = used;
  return d;
}

std::string key_text(char c) { return std::string(64, c); }

}  // namespace

TEST(TrustedRows, TitleIdLineAndActivity) {
  constexpr std::uint64_t now = 1'000'000;
  using Book = std::vector<zavc::messenger::lists::BookItem>;
  const Book book{{"482-913-053", "Ира", 0}, {"111-222-333", " ", 0}};
  struct Case {
    const char* what;
    TrustedDevice d;
    QString name, device_id, activity;
  } cases[] = {
      {"the book's name over the device's own", device("482913053", "vm", now - 30, 0), "Ира", "482 913 053",
       "добавлено только что"},
      {"the book's name for a device without one", device("482 913 053", "", now - 30, 0), "Ира", "482 913 053",
       "добавлено только что"},
      {"name and plain ID", device("205 418 937", "Ноутбук", now - 30, 0), "Ноутбук", "205 418 937",
       "добавлено только что"},
      {"a book entry without a name names nothing", device("111-222-333", "Дом", now - 30, 0), "Дом", "111 222 333",
       "добавлено только что"},
      {"no name: the ID is the title", device("205-418-937", "", now - 30, 0), "205 418 937", "",
       "добавлено только что"},
      {"neither", device("", "", now - 30, 0), "Без ID", "", "добавлено только что"},
      {"a name of spaces alone is no name", device("205418937", " \t ", now - 30, 0), "205 418 937", "",
       "добавлено только что"},
      {"ID that does not parse stays as written", device("12-34", "Дом", now - 30, 0), "Дом", "12-34",
       "добавлено только что"},
      {"connected once: the connection's age", device("", "Дом", 10, now - 3 * 86400), "Дом", "",
       "подключалось 3 дн. назад"},
  };
  for (const auto& c : cases) {
    auto rows = trusted_rows({c.d}, now, book);
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].name, c.name) << c.what;
    EXPECT_EQ(rows[0].device_id, c.device_id) << c.what;
    EXPECT_EQ(rows[0].activity_text, c.activity) << c.what;
    EXPECT_EQ(rows[0].key_hex, QString("ab").repeated(32)) << c.what;
  }
  EXPECT_TRUE(trusted_rows({}, now).empty());
}

TEST(TrustedRows, KeyAndRightsCopied) {
  auto d = device("", "x", 1, 0);
  for (std::size_t i = 0; i < d.key.size(); ++i) d.key[i] = static_cast<std::uint8_t>(i * 7);
  d.input = true;
  d.files = true;
  auto row = trusted_rows({d}, 2).at(0);
  EXPECT_EQ(row.key_hex.size(), 64);
  EXPECT_TRUE(row.key_hex.startsWith("00070e15")) << row.key_hex.toStdString();
  EXPECT_TRUE(row.allow_control);
  EXPECT_FALSE(row.allow_clipboard);
  EXPECT_TRUE(row.allow_files);
}

TEST(AdminAlways, RevokeMatchesIgnoringCaseAndWritesOnlyOnAMatch) {
  test::TempDir dir;
  const auto file = dir / std::string(k_admin_always_file);
  const std::string original = key_text('a') + " Ноутбук\n" + key_text('b') + " Дом\n" + key_text('a') + " again\n";
  ASSERT_TRUE(core::write_file_atomic(file, original));

  // No match: the file is not touched at all.
  const auto before = std::filesystem::last_write_time(file);
  EXPECT_EQ(revoke_admin_always(dir.path(), key_text('c')), Revoked::None);
  EXPECT_EQ(*core::read_file(file, 4096), original);
  EXPECT_EQ(std::filesystem::last_write_time(file), before);

  // Upper-case hex matches; every grant of that key goes, the others keep their order.
  EXPECT_EQ(revoke_admin_always(dir.path(), key_text('A')), Revoked::Revoked);
  EXPECT_EQ(*core::read_file(file, 4096), key_text('b') + " Дом\n");

  // A missing file is no match either, and is not created.
  test::TempDir empty;
  EXPECT_EQ(revoke_admin_always(empty.path(), key_text('b')), Revoked::None);
  EXPECT_FALSE(std::filesystem::exists(empty / std::string(k_admin_always_file)));
}

TEST(AdminAlways, RowsAndComposeKeepOrderAndEmptyNames) {
  std::vector<AdminGrant> grants{{key_text('1'), "Ноутбук"}, {key_text('2'), ""}};
  EXPECT_EQ(compose_admin_always(grants), key_text('1') + " Ноутбук\n" + key_text('2') + " \n");
  auto rows = admin_always_rows(grants);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].key_hex, QString::fromStdString(key_text('2')));
  EXPECT_EQ(rows[1].name, QString());
}
