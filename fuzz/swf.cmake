tavrin_add_fuzzer(tavrin_swf_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SwfFuzzer.cpp LIBS tavrin_player)
