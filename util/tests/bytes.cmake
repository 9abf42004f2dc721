# The byte layer: little-endian reads and appends over memory.
tavrin_add_tests(tavrin_util_bytes_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ByteReaderTest.cpp
  LIBS tavrin_util)
