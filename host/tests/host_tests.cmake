# Tests of the host core, through the console host and its interfaces.
tavrin_add_tests(tavrin_host_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IniSettingsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileListDocumentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandChannelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleProgramTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExportCommandTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandTableTest.cpp
  LIBS tavrin_console_core tavrin_host tavrin_export)
target_include_directories(tavrin_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/export/tests)
target_compile_definitions(tavrin_host_tests PRIVATE TAVRIN_CONSOLE_EXE="$<TARGET_FILE:tavrin-console>"
  TAVRIN_COMMAND_TABLE="${PROJECT_SOURCE_DIR}/host/cases/commands.json")
add_dependencies(tavrin_host_tests tavrin-console)
tavrin_add_locale_run(tavrin_host_tests da_DK.UTF-8 "PrivateProfile.OnlyNamesEqualButForLetterCaseMatch")
