# The run's shared models (src/model): records that several window areas
# read and change, each owned once by the run and observed through Qt
# signals; areas reach them through the area context.
file(GLOB _model_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/model/*.cpp)
add_library(zavlink_model STATIC ${_model_sources})
target_include_directories(zavlink_model PUBLIC src)
set_target_properties(zavlink_model PROPERTIES AUTOMOC ON)
# Qt's bare keywords clash with the transfer library's `slots()`.
target_compile_definitions(zavlink_model PUBLIC QT_NO_KEYWORDS)
target_link_libraries(zavlink_model PUBLIC zavlink_settings zavc_messenger zavc_account zavc_net zavc_ui zavc_wire zavc_core Qt6::Core)

file(GLOB _model_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/model/tests/*_test.cpp)
if(_model_tests AND TARGET zavc_ui_testing)
  zavc_test(model_test
    SOURCES ${_model_tests}
    LIBS zavlink_model zavc_ui_testing
    LABELS ui)
endif()
