# The messenger page: its texts and rows, the actions on a conversation, the
# page's controller and the area's controller, which starts the engine.
zavlink_ui_area(messenger
  SOURCES logic.cpp avatar_cache.cpp conversation_ops.cpp page_core.cpp chat_list.cpp open_chat.cpp composer.cpp receipts.cpp people_cards.cpp messages_ui.cpp people_search.cpp new_chat.cpp strangers.cpp voice_notes.cpp profile_editor.cpp profile_sync.cpp window_drops.cpp messenger_area.cpp
  LIBS zavlink_area zavlink_settings zavc_ui zavc_messenger zavc_messenger_avatar zavc_messenger_net zavc_net zavc_platform zavc_calls)

zavc_test(ui_messenger_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/tools_logic_test.cpp
  LIBS zavlink_ui_messenger
  LABELS unit
  GROUP ui_messenger)
if(TARGET zavc_ui_testing AND TARGET zavc_messenger_testing)
  # The controller on a detached facade with an engine on the scripted
  # network, and the page's QML with a facade.
  zavc_test(ui_messenger_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controller_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/page_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/tools_controller_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/dialog_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/window_drops_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/composer_test.cpp
    LIBS zavlink_ui_messenger zavc_ui_testing zavc_messenger_testing
    LABELS ui
    GROUP ui_messenger)
endif()
if(TARGET ui_messenger_tests)
  target_include_directories(ui_messenger_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/messenger/tests)
endif()
