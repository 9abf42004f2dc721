tavrin_add_fuzzer(swf_rewrite_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/swf_rewrite_fuzzer.cpp LIBS tavrin_player)
