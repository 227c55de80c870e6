# What the benchmarks share: the run's own folders, the application set-up,
# test files, conversions and drops.
add_library(qs_benchsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/benchsupport.cpp ${CMAKE_CURRENT_LIST_DIR}/benchsupport.h)
target_link_libraries(qs_benchsupport PUBLIC qs_ui_common qs_app qs_engine qs_platform qs_res Qt5::Widgets)
