# The encrypted-folder listing at scale: rebuilds, incremental passes, the
# model in a table view, sorting and memory per record.
add_executable(folder_listing ${CMAKE_CURRENT_LIST_DIR}/folder_listing.cpp)
target_link_libraries(folder_listing PRIVATE qs_mainwindow Qt5::Widgets)
target_link_libraries(folder_listing PRIVATE qs_benchsupport)
