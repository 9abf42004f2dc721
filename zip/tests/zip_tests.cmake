tavrin_add_tests(tavrin_zip_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipTestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipWriterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipReaderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipRebuildTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipInteropTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipReplaceTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ZipRecordsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/CarriedFilesTest.cpp
  LIBS tavrin_zip ZLIB::ZLIB)
target_compile_definitions(tavrin_zip_tests PRIVATE TAVRIN_ZIP_TOOL="$<TARGET_FILE:tavrin-zip>")
add_dependencies(tavrin_zip_tests tavrin-zip)
tavrin_add_locale_run(tavrin_zip_tests da_DK.UTF-8 "ZipWriterTest.OnlyANameEqualButForLetterCaseReplacesAnEntry")
