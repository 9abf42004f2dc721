# Archive changes under real faults (full disk, kills, two writers, a
# folder that refuses new files, very deep names), through tavrin-zip and
# the console host's package export; python unittest.
add_test(NAME zip.faults
         COMMAND ${Python3_EXECUTABLE} -m unittest -v test_zip_faults
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
set_tests_properties(zip.faults PROPERTIES
  TIMEOUT 1200
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAVRIN_ZIP_TOOL=$<TARGET_FILE:tavrin-zip>;TAVRIN_CONSOLE=$<$<TARGET_EXISTS:tavrin-console>:$<TARGET_FILE:tavrin-console>>")
