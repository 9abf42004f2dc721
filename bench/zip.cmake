# Archive benchmarks: bench/zip_bench.sh drives these beside tavrin-zip.
add_executable(tavrin_bench_zlib9 ${CMAKE_CURRENT_SOURCE_DIR}/Zlib9Bench.cpp)
target_link_libraries(tavrin_bench_zlib9 PRIVATE ZLIB::ZLIB)
add_executable(tavrin_bench_zip_entries ${CMAKE_CURRENT_SOURCE_DIR}/ZipEntriesBench.cpp)
target_link_libraries(tavrin_bench_zip_entries PRIVATE tavrin_zip)
