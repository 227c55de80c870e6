# Every test runs on folders of its own below the build tree: CI runs as root,
# and no test may touch the real drive root, home or runtime folder.
set(QUORL_TESTENV_ROOT ${CMAKE_BINARY_DIR}/testenv)
set(QUORL_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)

function(quorl_add_test name)
  cmake_parse_arguments(QT "" "" "COMMAND;ENVIRONMENT" ${ARGN})
  if(NOT QT_COMMAND)
    set(QT_COMMAND $<TARGET_FILE:${name}>)
  endif()
  set(env_dir ${QUORL_TESTENV_ROOT}/${name})
  foreach(sub drive home config run tmp)
    file(MAKE_DIRECTORY ${env_dir}/${sub})
  endforeach()
  file(CHMOD ${env_dir}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(bin_env "")
  if(NOT QUORLSAFE_ENGINE_ONLY)
    set(bin_env "QUORLSAFE_BIN=$<TARGET_FILE:QuorlSafe>")
  endif()
  add_test(NAME ${name} COMMAND ${QT_COMMAND})
  # A suite in which a case skipped shows as skipped, not as passed. Matched
  # on Qt Test's totals with no failure, so that a skip never hides a failed
  # case of the same suite (a match wins over the exit code).
  set_tests_properties(${name} PROPERTIES
    SKIP_REGULAR_EXPRESSION "Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped"
    ENVIRONMENT "QUORLSAFE_DRIVE=${env_dir}/drive;HOME=${env_dir}/home;XDG_CONFIG_HOME=${env_dir}/config;XDG_RUNTIME_DIR=${env_dir}/run;TMPDIR=${env_dir}/tmp;LANG=C.UTF-8;LC_ALL=C.UTF-8;TZ=UTC;QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${QUORL_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${bin_env};${QT_ENVIRONMENT}")
endfunction()
