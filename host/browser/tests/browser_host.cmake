# The browser window's commands over real HTTP (a Beast client stands in for
# the page); no browser and no display.
tavrin_add_tests(tavrin_browser_host_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrowserWindowTest.cpp
  LIBS tavrin_browser_host)
