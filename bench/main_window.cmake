# The main window over an encrypted folder of 10,000 containers: time to the
# first painted window, the longest GUI stall while the listing ticks, memory.
add_executable(main_window ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp)
target_link_libraries(main_window PRIVATE qs_mainwindow qs_res Qt5::Widgets)
target_link_libraries(main_window PRIVATE qs_benchsupport)
