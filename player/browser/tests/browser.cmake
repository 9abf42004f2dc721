# The browser control's server and calls, over real HTTP on 127.0.0.1 with a
# Beast client; no browser and no display.
tavrin_add_tests(tavrin_player_browser_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserPlayerTest.cpp
  LIBS tavrin_player_browser)
