# Archive benchmarks: bench/zip_bench.sh drives these beside tavrin-zip.
add_executable(zip_zlib9 ${CMAKE_CURRENT_SOURCE_DIR}/zip_zlib9.cpp)
target_link_libraries(zip_zlib9 PRIVATE ZLIB::ZLIB)
add_executable(zip_many_entries ${CMAKE_CURRENT_SOURCE_DIR}/zip_many_entries.cpp)
target_link_libraries(zip_many_entries PRIVATE tavrin_zip)
