# The player's toolkit-free logic: the mouse rules of the extended control.
tavrin_add_tests(tavrin_player_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerControlTest.cpp LIBS tavrin_player)
