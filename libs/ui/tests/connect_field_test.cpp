// The main window's text rules: what the connect field's text names and the
// form the field shows it in, and the two form checks of its dialogs.
#include <gtest/gtest.h>

#include "zavc/net/connect_target.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/ui/connect_field.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/profile_page.hpp"

namespace zavc::ui {
namespace {

// A valid ID built from eight digits and their check digit.
std::string valid_id(std::uint32_t first_eight) {
  return std::to_string(first_eight * 10 + sign::device_id::damm_digit(first_eight));
}

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(ConnectTargetCheck, Table) {
  const std::string id = valid_id(48291305);  // nine digits
  const std::string grouped = id.substr(0, 3) + " " + id.substr(3, 3) + " " + id.substr(6);
  std::string bad_check = id;
  bad_check.back() = bad_check.back() == '0' ? '1' : '0';
  const std::string code = net::target::format_fallback_code(net::target::Key32{9, 1, 2});

  struct Case {
    std::string text;
    QString label;
    TargetKind kind;
    TargetStatus status;
  } cases[] = {
      {"", "", TargetKind::Empty, TargetStatus::Empty},
      {"  \t", "", TargetKind::Empty, TargetStatus::Empty},
      {"12345678", "", TargetKind::PartialId, TargetStatus::Unusable},
      {"123 456-78", "", TargetKind::PartialId, TargetStatus::Unusable},
      {id + "0", "", TargetKind::PartialId, TargetStatus::Unusable},  // one digit too many
      {grouped, "Это ID", TargetKind::Id, TargetStatus::Usable},
      {" " + id + " ", "Это ID", TargetKind::Id, TargetStatus::Usable},
      {bad_check, "Не распознано", TargetKind::Unrecognised, TargetStatus::Unusable},
      {"192.168.1.20", "Это IP-адрес", TargetKind::Address, TargetStatus::Usable},
      {"127.0.0.1:7844", "Это IP-адрес", TargetKind::Address, TargetStatus::Usable},
      {"example.org:7844", "Это адрес", TargetKind::Address, TargetStatus::Usable},
      {"как дела", "Не распознано", TargetKind::Unrecognised, TargetStatus::Unusable},
  };
  for (const auto& c : cases) {
    const auto r = check_connect_target(q(c.text));
    EXPECT_EQ(r.label, c.label) << c.text;
    EXPECT_EQ(r.kind, c.kind) << c.text;
    EXPECT_EQ(r.status, c.status) << c.text;
  }
  EXPECT_EQ(check_connect_target("").hint, "Спросите ID у того, к кому подключаетесь, — он на этом же экране.");
  EXPECT_EQ(check_connect_target("12345678").hint, "ID состоит из 9 цифр.");
  EXPECT_EQ(check_connect_target(q(id + "0")).hint, "ID состоит из 9 цифр.");
  // This computer's own ID, in any of its forms, is no target.
  for (const std::string& own : {grouped, id, id.substr(0, 3) + "-" + id.substr(3, 3) + "-" + id.substr(6)}) {
    const auto self = check_connect_target(q(id), q(own));
    EXPECT_EQ(self.label, "Это ваш ID") << own;
    EXPECT_EQ(self.status, TargetStatus::Unusable) << own;
    EXPECT_EQ(self.hint, "Это ID этого компьютера — введите ID того, к кому подключаетесь.");
  }
  EXPECT_EQ(check_connect_target(q(id), q(valid_id(48291306))).label, "Это ID");
  EXPECT_EQ(check_connect_target(q(id)).hint, q("Подключимся по ID " + grouped + "."));
  EXPECT_EQ(check_connect_target("как дела").hint, "Не похоже ни на ID, ни на адрес, ни на код.");
  // Nine digits failing the check: the parser's own reason, with a full stop.
  const QString wrong = check_connect_target(q(bad_check)).hint;
  EXPECT_TRUE(wrong.endsWith(".")) << wrong.toStdString();
  EXPECT_NE(wrong, "Не похоже ни на ID, ни на адрес, ни на код.");
  EXPECT_EQ(check_connect_target("192.168.1.20").hint, "Подключимся напрямую по адресу 192.168.1.20.");

  const auto by_code = check_connect_target(q(code));
  EXPECT_EQ(by_code.kind, TargetKind::Code);
  EXPECT_EQ(by_code.status, TargetStatus::Usable);
  EXPECT_EQ(by_code.label, "Это код запасного режима");
}

TEST(CleanConnectText, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"482913053", "482 913 053"},
      {"48291", "482 91"},
      {"4829-1", "482 91"},
      {"1-2-3-4", "123 4"},
      {" 482\xC2\xA0"
       "913 053 ",
       "482 913 053"},
      {" 123 456 789 0 ", "123 456 789 0"},  // ten digits: trimmed only
      {"  host:7844 ", "host:7844"},
      {"", ""},
      {"---", "   "},  // no digit: only the hyphens become spaces
  };
  for (const auto& c : cases) EXPECT_EQ(clean_connect_text(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The forms get the account library's verdict as a record they can read.
TEST(FormChecks, RecordsOfTheIdAndNickForms) {
  const NewContactDialogFacade dialog;
  const ProfilePageFacade profile;
  struct Case {
    QVariantMap record;
    int kind;
    bool valid;
  } cases[] = {
      {dialog.check_id_form(""), 0, false},         {dialog.check_id_form(q(valid_id(48291305))), 2, true},
      {dialog.check_id_form("@anna"), 6, true},     {profile.check_nick_form(""), 0, true},
      {profile.check_nick_form("anna_s"), 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.record.value("kind").toInt(), c.kind) << c.record.value("title").toString().toStdString();
    EXPECT_EQ(c.record.value("valid").toBool(), c.valid) << c.record.value("title").toString().toStdString();
    EXPECT_TRUE(c.record.contains("title") && c.record.contains("detail"));
  }
  EXPECT_EQ(cases[1].record.value("title").toString(), "Это ID");
}

}  // namespace
}  // namespace zavc::ui
