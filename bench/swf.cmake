# The movie rewrite before a movie is handed to the player.
add_executable(tavrin_bench_swf ${CMAKE_CURRENT_LIST_DIR}/SwfRewriteBench.cpp)
target_link_libraries(tavrin_bench_swf PRIVATE tavrin_player benchmark::benchmark)
