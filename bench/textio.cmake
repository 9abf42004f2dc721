# File-layer benchmarks: text load and save against iconv, folder listing
# against find. bench/textio-vs-iconv.sh runs both and prints the ratios.
add_executable(tavrin_bench_textio ${CMAKE_CURRENT_LIST_DIR}/TextIoBench.cpp)
target_link_libraries(tavrin_bench_textio PRIVATE tavrin_util tavrin_test_system benchmark::benchmark)
add_executable(tavrin_bench_iterator ${CMAKE_CURRENT_LIST_DIR}/IteratorBench.cpp)
target_link_libraries(tavrin_bench_iterator PRIVATE tavrin_util tavrin_test_system benchmark::benchmark)
