/*
 * Hosts a single QML button through the fixture and screenshots it.
 */
#include "ui_fixture.hpp"

using namespace zavc::ui::test;

TEST_F(UiTest, Smoke) {
  auto* root = host(R"(DialogButton { objectName: "b"; width: 120; text: "Принять" })");
  ASSERT_NE(root, nullptr);
  save_shot("smoke", grab());
}
