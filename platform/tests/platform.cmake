# The POSIX operating-system layer.
tavrin_add_tests(tavrin_platform_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlatformFilesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PlatformTextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PlatformRangesTest.cpp
  LIBS tavrin_platform)
