# The settings store (settings.txt): one library every writer links, areas
# and the run alike.
add_library(zavlink_settings STATIC src/settings/settings.cpp src/settings/writer.cpp src/settings/overlay_form.cpp)
target_include_directories(zavlink_settings PUBLIC src)
target_link_libraries(zavlink_settings PUBLIC zavlink_main zavc_core)

zavc_test(zavlink_settings_test
  SOURCES src/settings/tests/settings_test.cpp src/settings/tests/writer_test.cpp
  LIBS zavlink_settings
  LABELS unit)
