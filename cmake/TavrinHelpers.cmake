# tavrin_add_tests(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable per folder; tests are discovered when ctest runs.
function(tavrin_add_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tavrin_test_system GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator each start is slow: the executable is one test, run
    # as the program's users run it (a Russian system: ANSI code page 1251).
    # The cases not yet passing there are left out by name (the list says
    # why).
    set(pending_file ${PROJECT_SOURCE_DIR}/platform/windows/testing/wine-pending.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pending_file})
    file(STRINGS ${pending_file} pending REGEX "^${name} ")
    list(TRANSFORM pending REPLACE "^${name} " "")
    set(filter)
    if(pending)
      list(JOIN pending ":" pending)
      set(filter "--gtest_filter=-${pending}")
    endif()
    add_test(NAME ${name} COMMAND ${name} ${filter} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVRIN_BINARY_DIR=${PROJECT_BINARY_DIR};LANG=ru_RU.UTF-8")
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVRIN_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# tavrin_add_locale_run(TARGET LOCALE FILTER)
# The tests of TARGET that the GoogleTest FILTER selects, once more with
# LC_ALL=LOCALE: ICU takes the user's collation from it. The test is named
# TARGET:LOCALE.
function(tavrin_add_locale_run target locale filter)
  if(WIN32)
    return() # the user's locale is the system's, not the environment's
  endif()
  add_test(NAME ${target}:${locale} COMMAND ${target} --gtest_filter=${filter}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${target}:${locale} PROPERTIES ENVIRONMENT
    "LC_ALL=${locale};TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVRIN_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
