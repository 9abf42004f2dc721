tavrin_add_fuzzer(zip_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zip_fuzzer.cpp LIBS tavrin_zip)
tavrin_add_fuzzer(zip_records_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zip_records_fuzzer.cpp LIBS tavrin_zip)
