# The POSIX operating-system layer.
tavrin_add_tests(tavrin_platform_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_platform_files.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_platform_text.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_platform_ranges.cpp
  LIBS tavrin_platform)
