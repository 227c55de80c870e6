# The main window over an encrypted folder of many containers, reached through
# the login dialog: time from OK to the first painted window (against an
# empty drive), memory per row, idle CPU, the longest GUI stall.
add_executable(main_window ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp)
target_link_libraries(main_window PRIVATE qs_account qs_mainwindow qs_res Qt5::Widgets)
target_link_libraries(main_window PRIVATE qs_benchsupport)
