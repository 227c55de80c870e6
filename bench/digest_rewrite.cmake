# The digest rewrite of a password change over many sparse containers against
# open + 32-byte pwrite + close and one syncfs of the same files.
add_executable(digest_rewrite ${CMAKE_CURRENT_LIST_DIR}/digest_rewrite.cpp)
target_link_libraries(digest_rewrite PRIVATE qs_engine)
