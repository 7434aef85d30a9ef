# The file-transfer page: the received-files folder and list; the area's controller.
zavlink_ui_area(files
  SOURCES logic.cpp files_area.cpp
  LIBS zavlink_area zavc_ui zavc_messenger zavc_platform)

zavc_test(ui_files_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/files_test.cpp
  LIBS zavlink_ui_files zavc_ui_testing
  LABELS unit ui)
