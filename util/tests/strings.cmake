# String, error and path utilities.
tavrin_add_tests(tavrin_util_strings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WideStringsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StringsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ErrorsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StringListTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/NamesTest.cpp
  LIBS tavrin_util)
tavrin_add_locale_run(tavrin_util_strings_tests da_DK.UTF-8 "SameNameTest.*:StringListTest.*")
tavrin_add_tests(tavrin_util_paths_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PathRulesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PathExistsTest.cpp
  LIBS tavrin_util)
