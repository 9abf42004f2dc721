# SWF reading and writing, the host hooks and the fscommand rewrite.
file(GLOB SWF_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_swf*.cpp)
if(SWF_TEST_SOURCES)
  tavrin_add_tests(swf_tests SOURCES ${SWF_TEST_SOURCES} LIBS tavrin_player)
endif()
