# The file layer: share-mode opens and the retrying stream, text files in
# the six character sets, file operations and the folder iterator.
tavrin_add_tests(tavrin_util_files_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileStreamTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileOpsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileIteratorTest.cpp
  LIBS tavrin_util)
