# The file layer: share-mode opens and the retrying stream, text files in
# the six character sets, file operations and the folder iterator.
tavrin_add_tests(tavrin_util_files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_file_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_file_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_file_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_file_iterator.cpp
  LIBS tavrin_util)
