# The README's window pictures, saved from the windows' own grabs offscreen.
# Run by hand; no test runs it.
add_executable(screenshots ${CMAKE_CURRENT_LIST_DIR}/screenshots.cpp)
target_link_libraries(screenshots PRIVATE qs_account qs_res Qt5::Widgets)
target_compile_definitions(screenshots PRIVATE QUORL_SCREENSHOT_DIR="${CMAKE_SOURCE_DIR}/docs/screenshots")
target_link_libraries(screenshots PRIVATE qs_benchsupport)
