// The call-state global: its members, defaults, action signals and models as
// QML and the controller see them.
#include "zavc/ui/ui_state.hpp"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QSignalSpy>

#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

// Checks UiState from two sides: by reflection over its meta-object, and through QML scenes hosted
// in a test window. The reflection test builds a UiState of its own, while the two scene tests use
// the one the window hands out, so that QML's UiState and the C++ calls meet in one object.
// Actions travel from QML functions to lambdas connected here. Lists and pictures travel the other
// way, from C++ setters to items bound in the scene.
TEST(UiStateShape, Has61PropertiesAnd17ActionsWithTheDefaultsThatAreNotZero) {
  ensure_gui();
  UiState state(nullptr);
  const QMetaObject* meta = state.metaObject();
  // The count includes inherited properties such as QObject's objectName; subtracting the offset
  // leaves the ones UiState declares itself.
  EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 61);
  QSet<int> notifiers;
  // Gathers the change signals first, so that the loop below can tell an action from a notifier.
  // Both loops use absolute method indexes, which is why they can be compared directly.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
    notifiers << meta->property(i).notifySignalIndex();
  int actions = 0;
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    if (meta->method(i).methodType() == QMetaMethod::Signal && !notifiers.contains(i)) ++actions;
  }
  EXPECT_EQ(actions, 17);

  const std::pair<const char*, QVariant> defaults[] = {
      {"mic_auto_gain", true},
      {"can_add_participant", true},
      {"can_share_screen", true},
      {"chat_available", true},
      {"chat_panel_open", true},
      {"echo_cancel", true},
      {"call_files_available", true},
      {"call_files_note", QStringLiteral("у собеседника старая версия")},
      {"peer_initials", QStringLiteral("?")},
      {"mic_gain", 1.0f},
      {"mic_on", true},
      {"noise_suppression", true},
      {"route_text", QStringLiteral("через сервер")},
      {"link_status", QStringLiteral("Связь установлена")},
      {"link_indicator", true},
      {"volume", 1.0f},
      {"stage_zoom", 1.0f},
      {"stage_pan_x", 0.5f},
      {"stage_pan_y", 0.5f},
  };
  int checked = 0;
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    const QVariant value = p.read(&state);
    bool listed = false;
    for (const auto& [name, want] : defaults) {
      if (qstrcmp(p.name(), name) != 0) continue;
      listed = true;
      // Counts the table rows that found their property. A misspelt or renamed entry would
      // otherwise go unnoticed, as no comparison would ever run for it; the total after the loop
      // catches that.
      ++checked;
      EXPECT_EQ(value, want) << name;
    }
    if (listed) continue;
    // Everything else starts at its type's zero: false, 0, empty text or
    // picture, or an empty list model.
    if (auto* model = value.value<QAbstractItemModel*>()) {
      EXPECT_EQ(model->rowCount(), 0) << p.name();
    } else if (value.metaType() == QMetaType::fromType<QImage>()) {
      EXPECT_TRUE(value.value<QImage>().isNull()) << p.name();
    } else {
      // A QVariant made from a bare metatype holds that type's default value, so one comparison
      // serves bool, numbers and text alike.
      EXPECT_EQ(value, QVariant(value.metaType())) << p.name();
    }
  }
  EXPECT_EQ(checked, int(std::size(defaults)));
}

TEST_F(UiTest, UiStateActionsReachTheControllers) {
  // The functions belong to the hosted root, where invokeMethod finds them by name.
  host(R"(function fire() {
            UiState.hang_up(); UiState.mic_toggled(false); UiState.invite("482-913-053")
            UiState.move_stage_pointer(1.5, -0.25); UiState.stage_pointer_button(2, true)
            UiState.send_chat("  привет ")
          }
          function fire_unhandled() { UiState.add_participant(); UiState.voice_setting_changed() })");
  UiState& s = window().ui_state();
  int hang_ups = 0;
  // The starting values differ from what fire() sends (mic starts true and gets false, the pointer
  // starts at -1), so a signal that never arrives fails its check.
  bool mic = true;
  QString invited, sent;
  float px = -1, py = -1;
  int button = 0;
  bool pressed = false;
  QObject::connect(&s, &UiState::hang_up, [&] { ++hang_ups; });
  QObject::connect(&s, &UiState::mic_toggled, [&](bool on) { mic = on; });
  QObject::connect(&s, &UiState::invite, [&](const QString& id) { invited = id; });
  // QML calls move_stage_pointer, but the signal that comes out is stage_pointer_moved, with the
  // clamped values: 1.5 becomes 1 and -0.25 becomes 0.
  QObject::connect(&s, &UiState::stage_pointer_moved, [&](float x, float y) { px = x, py = y; });
  QObject::connect(&s, &UiState::stage_pointer_button, [&](int b, bool down) { button = b, pressed = down; });
  QObject::connect(&s, &UiState::send_chat, [&](const QString& text) { sent = text; });

  ASSERT_TRUE(QMetaObject::invokeMethod(&qwindow(), "fire"));
  EXPECT_EQ(hang_ups, 1);
  EXPECT_FALSE(mic);
  EXPECT_EQ(invited, "482-913-053");
  EXPECT_EQ(px, 1.0f) << "pointer fractions are clamped to the picture";
  EXPECT_EQ(py, 0.0f);
  EXPECT_EQ(button, 2);
  EXPECT_TRUE(pressed);
  // The spaces around the text are still there: the action passes it on untrimmed.
  EXPECT_EQ(sent, "  привет ");
  // Actions nobody receives do nothing.
  EXPECT_TRUE(QMetaObject::invokeMethod(&qwindow(), "fire_unhandled"));
}

TEST_F(UiTest, UiStateListsAndPicturesReachQml) {
  host(R"(property int files: files_view.count
          property int people: people_view.count
          Repeater { id: files_view; model: UiState.call_files; Item {} }
          Repeater { id: people_view; model: UiState.participants; Item {} }
          FrameItem { objectName: "stage"; width: 160; height: 90; image: UiState.peer_frame })");
  UiState& state = window().ui_state();
  check_model(state.call_files());
  check_model(state.participants());
  state.call_files().append({"Иван", "PDF", "2 МБ", "готово", "отчёт.pdf", "10:41", 2, 1.0f, 1, false});
  state.participants().set_rows({{"482 913 053", "Иван", true}, {"Вы", "", false}});
  QImage frame(320, 180, QImage::Format_RGB32);
  frame.fill(Qt::darkGray);
  state.set_peer_frame(frame);
  state.set_peer_frame_width(-1);
  state.set_peer_frame_height(180);
  settle();
  EXPECT_EQ(qwindow().property("files").toInt(), 1);
  EXPECT_EQ(qwindow().property("people").toInt(), 2);
  // Equal cache keys mean that the item shows the very image that was set, not a converted or
  // redrawn one.
  EXPECT_EQ(item("stage")->property("image").value<QImage>().cacheKey(), frame.cacheKey());
  EXPECT_EQ(state.peer_frame_width(), 0) << "negative sizes are stored as 0";
  EXPECT_EQ(state.peer_frame_height(), 180);
}
