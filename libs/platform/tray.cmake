# The Qt part: tray icon and menu, activation socket, file pickers and the
# error box. A library of its own so that users of the rest stay free of Qt.
target_sources(zavc_platform PRIVATE src/tray_model.cpp)

find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
add_library(zavc_platform_qt STATIC src/tray_qt.cpp src/qt_dialogs.cpp src/activation.cpp)
target_link_libraries(zavc_platform_qt PUBLIC zavc_platform PRIVATE Qt6::Widgets Qt6::Network PkgConfig::ZAVC_X11)
# The tray watch's X11 headers end the file; in a unity file their macros
# would meet the Qt headers of the next source.
set_source_files_properties(src/tray_qt.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Qt's "emit" keyword would clash with zavc::log::emit.
target_compile_definitions(zavc_platform_qt PRIVATE QT_NO_KEYWORDS)

zavc_test(platform_tray_tests SOURCES tests/tray_test.cpp LIBS zavc_platform)
zavc_test(platform_tray_ui_tests SOURCES tests/tray_ui_test.cpp LIBS zavc_platform_qt Qt6::Widgets Qt6::Network
  LABELS ui)
if(TARGET platform_tray_ui_tests)
  target_compile_definitions(platform_tray_ui_tests PRIVATE QT_NO_KEYWORDS)
endif()
# The activation socket's listener and the second start's side of it.
zavc_test(platform_activation_tests SOURCES tests/activation_test.cpp LIBS zavc_platform_qt Qt6::Core)
if(TARGET platform_activation_tests)
  target_compile_definitions(platform_activation_tests PRIVATE QT_NO_KEYWORDS)
endif()
# The file pickers and their texts.
zavc_test(platform_qt_dialogs_tests SOURCES tests/qt_dialogs_test.cpp LIBS zavc_platform_qt Qt6::Widgets
  LABELS ui)
