# The encryption thread and the task list against the bare conversion of the
# same files, measured in the same run, and the bytes a task writes.
add_executable(task_bench ${CMAKE_CURRENT_LIST_DIR}/task_bench.cpp)
target_link_libraries(task_bench PRIVATE qs_tasks qs_res Qt5::Widgets)
target_link_libraries(task_bench PRIVATE qs_benchsupport)
