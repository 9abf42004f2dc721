# String, error and path utilities.
tavrin_add_tests(tavrin_util_strings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_strwide.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_strutil.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_strerrors.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_strlist.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_names.cpp
  LIBS tavrin_util)
tavrin_add_locale_run(tavrin_util_strings_tests da_DK.UTF-8 "SameNameTest.*:StringListTest.*")
tavrin_add_tests(tavrin_util_paths_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pathrules.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_pathexists.cpp
  LIBS tavrin_util)
