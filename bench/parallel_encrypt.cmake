# Ten files dropped on the main window at once against /bin/cp of the same
# files, with a check that the ten threads ran side by side.
add_executable(parallel_encrypt ${CMAKE_CURRENT_LIST_DIR}/parallel_encrypt.cpp)
target_link_libraries(parallel_encrypt PRIVATE qs_mainwindow qs_res Qt5::Widgets)
target_link_libraries(parallel_encrypt PRIVATE qs_benchsupport)
