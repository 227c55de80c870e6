# A first start (the registration window, its defaults written) beside a start
# on a registered drive (the login window, nothing written), and the INI
# writes of a first start in one replacement against four.
add_executable(first_start ${CMAKE_CURRENT_LIST_DIR}/first_start.cpp)
target_link_libraries(first_start PRIVATE qs_startup qs_benchsupport)
