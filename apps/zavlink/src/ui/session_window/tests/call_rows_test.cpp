// The session window's call rows: an ID with spaces, and a name only when
// the peer has one of its own.
#include <gtest/gtest.h>

#include "ui/session_window/session_windows.hpp"

namespace zavc::ui::session_window {
namespace {

TEST(CallParticipantRow, TheIdIsShownOnceWhenItIsAlsoTheName) {
  struct Case {
    const char* id;
    const char* name;
    const char* want_label;
    const char* want_name;
  };
  const Case cases[] = {
      {"237-479-153", "boris", "237 479 153", "boris"},
      {"237-479-153", "237-479-153", "237 479 153", ""},  // a console host with no name
      {"237-479-153", "237 479 153", "237 479 153", ""},
      {"", "boris", "boris", ""},
      {"237-479-153", "", "237 479 153", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " / " + c.name);
    const ui::CallParticipantItem row = participant_row(c.id, c.name, 0.5f);
    EXPECT_EQ(row.label.toStdString(), c.want_label);
    EXPECT_EQ(row.name.toStdString(), c.want_name);
    EXPECT_TRUE(row.speaking);
  }
  EXPECT_FALSE(participant_row("237-479-153", "boris", 0.01f).speaking);
}

}  // namespace
}  // namespace zavc::ui::session_window
