tavrin_add_fuzzer(tavrin_zip_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ZipFuzzer.cpp LIBS tavrin_zip)
tavrin_add_fuzzer(tavrin_zip_records_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ZipRecordsFuzzer.cpp LIBS tavrin_zip)
