# The player's toolkit-free logic: the mouse rules of the extended control.
file(GLOB PLAYER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_shockwave*.cpp)
if(PLAYER_TEST_SOURCES)
  tavrin_add_tests(player_tests SOURCES ${PLAYER_TEST_SOURCES} LIBS tavrin_player)
endif()
