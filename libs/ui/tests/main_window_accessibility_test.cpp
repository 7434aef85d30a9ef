// The main window through Qt's accessibility layer, as a screen reader asks
// it: each interactive element of every page answers with its role, its
// label and the states that follow the window's state, and a switch's
// default action does what a click does.
#include <QAccessible>
#include <QQuickItem>
#include <QTest>
#include <functional>
#include <optional>

#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/profile_page.hpp"
#include "zavc/ui/settings_page.hpp"
#include "zavc/ui/trusted_devices_page.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

// Each test gets its own shown window, driven through the facades' setters and read back through
// QAccessible. at() links the two: it turns object names into the item whose accessible interface
// is then queried.
class MainWindowAccessibility : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    auto made = MainWindow::create();
    // A fatal failure here leaves SetUp early and GoogleTest then skips the test body, so the
    // tests use main_ without a null check. TearDown still runs, and resetting an empty pointer
    // there does nothing.
    ASSERT_TRUE(made) << made.error().full();
    main_ = *made;
    main_->window().show();
    // The point lies above and to the left of the window's content, so the pointer rests on no
    // element while the states are read.
    QTest::mouseMove(&main_->window(), QPoint(-20, -20));
    // Accessibility is switched on before any interface is queried, and settle() comes last so
    // that the show, the pointer move and this switch are all behind the test when its body
    // begins.
    QAccessible::setActive(true);
    settle();
  }
  void TearDown() override {
    // The order mirrors SetUp in reverse: the fixture lets go of its window while accessibility is
    // still active, then switches that off, and the base class cleans up last.
    main_.reset();
    QAccessible::setActive(false);
    UiTest::TearDown();
  }

  // The first visible item named path[0], then path[1] under it, and so on.
  QQuickItem* at(const QStringList& path) const {
    // Depth first, with a child's own name tested before its descendants. An invisible child is
    // skipped together with its whole subtree, so a name that also occurs in a hidden part of the
    // window does not match there. The std::function type is needed because the lambda calls
    // itself.
    std::function<QQuickItem*(QQuickItem*, const QString&)> walk = [&](QQuickItem* in, const QString& name) {
      for (QQuickItem* c : in->childItems()) {
        if (!c->isVisible()) continue;
        if (c->objectName() == name) return c;
        if (QQuickItem* found = walk(c, name)) return found;
      }
      // The cast keeps the lambda's deduced return type the same in all its returns; a bare
      // nullptr would deduce std::nullptr_t and fail to compile.
      return static_cast<QQuickItem*>(nullptr);
    };
    QQuickItem* item = main_->window().contentItem();
    for (const QString& name : path) {
      // Each name is searched only below the item found for the previous one, so {"ip_switch",
      // "track"} cannot return another switch's track. Once a name is missing, the null carries
      // through the remaining names and becomes the result.
      item = item ? walk(item, name) : nullptr;
    }
    return item;
  }

  std::shared_ptr<MainWindow> main_;
};

using Role = QAccessible::Role;

// Each row: the window's state, the element, what it answers. A row that
// names no state leaves it as the row before left it.
TEST_F(MainWindowAccessibility, EachElementAnswersWithItsRoleLabelAndStates) {
  MainWindow& m = *main_;
  // Shared by the three connect field rows: the phase changes whether the field is enabled, while
  // its label stays the same.
  const QString id_label = QStringLiteral("ID, IP-адрес или код запасного режима");
  struct Row {
    const char* what;
    Page page;
    // An empty function means the row changes nothing; the loop tests for that before calling it,
    // since calling an empty std::function throws.
    std::function<void()> state;
    QStringList path;
    Role role;
    QString label;
    // An empty optional means the row makes no claim, which differs from expecting false. Rows are
    // filled by position, so one that states only enabled must write {} for checked first, as in
    // "new contact".
    std::optional<bool> checked = {};
    std::optional<bool> enabled = {};
  };
  // The returned function runs later, in the loop, so p is captured by value: the parameter is
  // gone once this helper returns. The two helpers below do the same.
  const auto phase = [&m](ConnectPhase p) { return [&m, p] { m.set_connect_phase(p); }; };
  // Takes an int instead of the enum so that a row can also set a value outside the named ones:
  // filter(7) must leave all three tabs unchecked rather than fall back to "Все".
  const auto filter = [&m](int f) {
    return [&m, f] { m.history()->set_history_filter(static_cast<HistoryFilter>(f)); };
  };
  // Here too an outside value is tried: after presence(5) none of the three visibility options may
  // be checked.
  const auto presence = [&m](int v) {
    return [&m, v] { m.settings()->set_presence_visibility(static_cast<PresenceVisibility>(v)); };
  };
  ProfilePageFacade& profile = *m.profile();
  MessengerPageFacade& chat = *m.messenger();
  const Row rows[] = {
      // Home.
      {"eye, code hidden",
       Page::Home,
       [&m] { m.set_fallback_code_visible(false); },
       {"fallback_eye"},
       Role::Button,
       "Показать код"},
      {"eye, code shown",
       Page::Home,
       [&m] { m.set_fallback_code_visible(true); },
       {"fallback_eye"},
       Role::Button,
       "Скрыть код"},
      {"copy code", Page::Home, {}, {"fallback_copy"}, Role::Button, "Скопировать код"},
      {"own ID, unknown", Page::Home, [&m] { m.set_device_id_text({}); }, {"own_id"}, Role::StaticText, "Ваш ID "},
      {"own ID",
       Page::Home,
       [&m] { m.set_device_id_text("482-913-053"); },
       {"own_id"},
       Role::StaticText,
       "Ваш ID 482-913-053"},
      {"connect field, idle",
       Page::Home,
       phase(ConnectPhase::Idle),
       {"connect_input"},
       Role::EditableText,
       id_label,
       {},
       true},
      {"connect field, connecting",
       Page::Home,
       phase(ConnectPhase::Connecting),
       {"connect_input"},
       Role::EditableText,
       id_label,
       {},
       false},
      {"connect field, connected",
       Page::Home,
       phase(ConnectPhase::Connected),
       {"connect_input"},
       Role::EditableText,
       id_label,
       {},
       false},
      {"paste", Page::Home, phase(ConnectPhase::Idle), {"paste_button"}, Role::Button, "Вставить из буфера обмена"},
      {"all history", Page::Home, {}, {"all_history_link", "area"}, Role::Button, "Вся история"},
      // Contacts.
      {"new contact", Page::Contacts, {}, {"new_contact_button"}, Role::Button, "Новый контакт", {}, true},
      {"contacts search",
       Page::Contacts,
       {},
       {"contacts_search", "input"},
       Role::EditableText,
       "Поиск по контактам",
       {},
       true},
      // Session history: one tab checked, the one the filter names.
      {"tab all, filter all", Page::History, filter(0), {"chip_all"}, Role::Button, "Все", true},
      {"tab incoming, filter all", Page::History, {}, {"chip_incoming"}, Role::Button, "Входящие", false},
      {"tab outgoing, filter all", Page::History, {}, {"chip_outgoing"}, Role::Button, "Исходящие", false},
      {"tab all, filter incoming", Page::History, filter(1), {"chip_all"}, Role::Button, "Все", false},
      {"tab incoming, filter incoming", Page::History, {}, {"chip_incoming"}, Role::Button, "Входящие", true},
      {"tab outgoing, filter outgoing", Page::History, filter(2), {"chip_outgoing"}, Role::Button, "Исходящие", true},
      {"tab all, filter outside", Page::History, filter(7), {"chip_all"}, Role::Button, "Все", false},
      {"tab incoming, filter outside", Page::History, {}, {"chip_incoming"}, Role::Button, "Входящие", false},
      {"tab outgoing, filter outside", Page::History, {}, {"chip_outgoing"}, Role::Button, "Исходящие", false},
      {"history search",
       Page::History,
       {},
       {"history_search", "input"},
       Role::EditableText,
       "Поиск по истории",
       {},
       true},
      // Profile.
      {"photo, none, editable",
       Page::Profile,
       [&m] { m.set_profile_has_photo(false); },
       {"photo_button"},
       Role::Button,
       "Загрузить фото",
       {},
       true},
      {"photo, set, busy",
       Page::Profile,
       [&] {
         // Two states in one row: the photo decides the label, "Сменить фото" instead of
         // "Загрузить фото", and busy decides that the button is disabled. Busy stays on for the
         // next row, which expects "Сохраняю…", and the row after that clears it.
         m.set_profile_has_photo(true);
         profile.set_profile_busy(true);
       },
       {"photo_button"},
       Role::Button,
       "Сменить фото",
       {},
       false},
      {"save, busy", Page::Profile, {}, {"save_button"}, Role::Button, "Сохраняю…"},
      {"save", Page::Profile, [&] { profile.set_profile_busy(false); }, {"save_button"}, Role::Button, "Сохранить"},
      {"name, editable", Page::Profile, {}, {"name_field", "input"}, Role::EditableText, "Имя", {}, true},
      {"name, not editable",
       Page::Profile,
       [&] { profile.set_profile_edit_enabled(false); },
       {"name_field", "input"},
       Role::EditableText,
       "Имя",
       {},
       false},
      {"nick, not editable", Page::Profile, {}, {"nick_field", "input"}, Role::EditableText, "Ник", {}, false},
      {"photo, not editable", Page::Profile, {}, {"photo_button"}, Role::Button, "Сменить фото", {}, false},
      {"about", Page::Profile, {}, {"about_field"}, Role::EditableText, "О себе", {}, true},
      {"nick, editable",
       Page::Profile,
       [&] { profile.set_profile_edit_enabled(true); },
       {"nick_field", "input"},
       Role::EditableText,
       "Ник",
       {},
       true},
      {"find by nick",
       Page::Profile,
       [&] { profile.set_profile_discoverable(false); },
       {"discoverable_switch", "track"},
       Role::CheckBox,
       "Находить меня по нику",
       false},
      // Trusted devices, received files.
      {"auto-accept",
       Page::Trusted,
       [&m] { m.trusted()->set_allow_trusted(true); },
       {"allow_trusted_switch", "track"},
       Role::CheckBox,
       "Пускать без подтверждения",
       true},
      {"refresh", Page::Files, {}, {"refresh_files_button"}, Role::Button, "Обновить список"},
      {"open folder", Page::Files, {}, {"open_folder_button"}, Role::Button, "Открыть папку", {}, true},
      // Messenger.
      {"new chat", Page::Messenger, {}, {"pane_new_chat_button"}, Role::Button, "Новый чат"},
      {"chat search", Page::Messenger, {}, {"chat_search", "input"}, Role::EditableText, "Поиск по чатам", {}, true},
      {"message, in the chat",
       Page::Messenger,
       [&] { chat.set_open_chat_id("c1"); },
       {"composer_input"},
       Role::EditableText,
       "Сообщение",
       {},
       true},
      {"send, nothing typed", Page::Messenger, {}, {"action_button"}, Role::Button, "Записать голосовое"},
      {"send, typed",
       Page::Messenger,
       [&] { chat.set_composer_draft("привет"); },
       {"action_button"},
       Role::Button,
       "Отправить"},
      {"send, recording",
       Page::Messenger,
       [&] {
         // The draft is emptied first so that "Отправить" can only come from the recording. With
         // an empty draft and no recording the same button reads "Записать голосовое", as two rows
         // earlier.
         chat.set_composer_draft({});
         chat.set_recording_voice(true);
       },
       {"action_button"},
       Role::Button,
       "Отправить"},
      {"message, left the group",
       Page::Messenger,
       [&] {
         // Recording ends before the group is left, so the disabled input is checked with
         // chat_left as the only special state. The open chat is still the "c1" set further up.
         chat.set_recording_voice(false);
         chat.set_chat_left(true);
       },
       {"composer_input"},
       Role::EditableText,
       "Сообщение",
       {},
       false},
      // Settings: the switch rows with their titles and descriptions, the
      // visibility options.
      {"lan",
       Page::Settings,
       [&m] { m.settings()->set_lan_discovery_enabled(true); },
       {"lan_switch", "track"},
       Role::CheckBox,
       "Видно в локальной сети",
       true},
      {"lan title", Page::Settings, {}, {"lan_switch", "title"}, Role::StaticText, "Видно в локальной сети"},
      {"lan description",
       Page::Settings,
       {},
       {"lan_switch", "hint"},
       Role::StaticText,
       "Компьютеры в вашей сети найдут этот по ID — без сервера и интернета."},
      {"ip",
       Page::Settings,
       [&m] { m.settings()->set_ip_access_enabled(false); },
       {"ip_switch", "track"},
       Role::CheckBox,
       "Принимать подключения по IP",
       false},
      {"ip description",
       Page::Settings,
       {},
       {"ip_switch", "hint"},
       Role::StaticText,
       "Порт 7844, UDP и TCP. Через интернет нужен белый адрес или проброс порта."},
      {"call labels",
       Page::Settings,
       [&m] { m.ui_state().set_call_button_labels(true); },
       {"call_labels_switch", "track"},
       Role::CheckBox,
       "Подписи под кнопками звонка",
       true},
      {"call labels description",
       Page::Settings,
       {},
       {"call_labels_switch", "hint"},
       Role::StaticText,
       "«Микрофон», «Экран», «Чат»… под значками внизу экрана звонка. Без подписей кнопки компактнее, а подсказка "
       "появляется при наведении."},
      {"everyone, chosen", Page::Settings, presence(0), {"presence_0"}, Role::Button, "Все", true},
      {"contacts, not chosen", Page::Settings, {}, {"presence_1"}, Role::Button, "Мои контакты", false},
      {"nobody, chosen", Page::Settings, presence(2), {"presence_2"}, Role::Button, "Никто", true},
      {"everyone, not chosen", Page::Settings, {}, {"presence_0"}, Role::Button, "Все", false},
      {"everyone, outside", Page::Settings, presence(5), {"presence_0"}, Role::Button, "Все", false},
      {"contacts, outside", Page::Settings, {}, {"presence_1"}, Role::Button, "Мои контакты", false},
      {"nobody, outside", Page::Settings, {}, {"presence_2"}, Role::Button, "Никто", false},
      // The call overlay's corner: option buttons of the same kind.
      {"corner, chosen",
       Page::Settings,
       [&m] {
         // at() finds only visible items, so the sections and the overlay are turned on before the
         // corner is chosen. Corner 1 must then be the checked option, and the next row relies on
         // the same state to find corner_0 unchecked.
         m.settings()->set_app_sections_visible(true);
         m.settings()->set_call_overlay_enabled(true);
         m.settings()->set_overlay_corner(1);
       },
       {"corner_1"},
       Role::Button,
       "Справа сверху",
       true},
      {"corner, not chosen", Page::Settings, {}, {"corner_0"}, Role::Button, "Слева сверху", false},
  };
  // All rows run against one window in table order, and what a row sets lasts until a later row
  // changes it. Moving, removing or inserting a row can therefore change what the rows after it
  // see.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The page is switched before the row's state is applied, and settle() follows both, because
    // the lookup depends on which items are visible by then.
    m.set_current_page(r.page);
    if (r.state) r.state();
    settle();
    QQuickItem* item = at(r.path);
    // A missing element ends the whole test here, since the lines below would use a null pointer.
    // The trace names the row and the message prints the path, for example "history_search/input".
    ASSERT_NE(item, nullptr) << r.path.join('/').toStdString();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), r.role);
    EXPECT_EQ(a->text(QAccessible::Name), r.label);
    if (r.checked) {
      // Without this check a row expecting false would also pass on an element that has no checked
      // state at all.
      EXPECT_TRUE(a->state().checkable);
      EXPECT_EQ(a->state().checked, *r.checked);
    }
    // Qt 6.4's layer for Qt Quick reports no disabled state: the element's
    // own enabled flag is what it stands for.
    if (r.enabled) EXPECT_EQ(qobject_cast<QQuickItem*>(a->object())->isEnabled(), *r.enabled);
    // Holds for each text field row, the disabled ones included: a field switched off by the
    // window's state must still not be announced as read-only, and the value read out must equal
    // the item's current text.
    if (r.role == Role::EditableText) {
      EXPECT_FALSE(a->state().readOnly);
      EXPECT_EQ(a->text(QAccessible::Value), item->property("text").toString());
    }
  }
}

// A switch's default action flips it and tells its page, as a click does.
TEST_F(MainWindowAccessibility, ASwitchsDefaultActionIsItsClick) {
  MainWindow& m = *main_;
  // In the table test this flag decides whether the name, nick and photo can be changed. It is set
  // here so that the profile page is editable before its switch is pressed.
  m.profile()->set_profile_edit_enabled(true);
  // One counter serves all four signals. Each case compares it with its value just before the
  // press, so a second signal from any of the four pages' connections would make the difference 2
  // and fail.
  int told = 0;
  QObject::connect(m.profile(), &ProfilePageFacade::profile_discoverable_toggled, [&] { ++told; });
  QObject::connect(m.trusted(), &TrustedDevicesPageFacade::trusted_setting_toggled, [&] { ++told; });
  QObject::connect(m.settings(), &SettingsPageFacade::network_setting_toggled, [&] { ++told; });
  QObject::connect(m.settings(), &SettingsPageFacade::call_labels_toggled, [&] { ++told; });
  const struct {
    Page page;
    const char* row;
    // Reads the stored setting, not the control, so the test can tell a real change from a switch
    // that only looks flipped. The call labels live in ui_state(), although their signal comes
    // from the settings facade.
    std::function<bool()> value;
  } cases[] = {
      {Page::Profile, "discoverable_switch", [&m] { return m.profile()->profile_discoverable(); }},
      {Page::Trusted, "allow_trusted_switch", [&m] { return m.trusted()->allow_trusted(); }},
      {Page::Settings, "ip_switch", [&m] { return m.settings()->ip_access_enabled(); }},
      {Page::Settings, "call_labels_switch", [&m] { return m.ui_state().call_button_labels(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    m.set_current_page(c.page);
    settle();
    QQuickItem* track = at({c.row, "track"});
    ASSERT_NE(track, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(track);
    // Both parts are needed before the press: an accessible interface for the track, and an action
    // interface on it, which is null for elements that offer no actions.
    ASSERT_TRUE(a && a->actionInterface());
    // Taken at run time, so the case works whichever way the switch starts: only the flip matters,
    // not the default.
    const bool before = c.value();
    const int told_before = told;
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    // Three results of a single press must agree: the stored setting has flipped, the accessible
    // state reports the new value, and the page was told exactly once.
    EXPECT_EQ(c.value(), !before);
    EXPECT_EQ(a->state().checked, !before);
    EXPECT_EQ(told, told_before + 1);
  }
}

}  // namespace
}  // namespace zavc::ui::test
