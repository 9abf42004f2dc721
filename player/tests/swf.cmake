# SWF reading and writing, the host hooks and the fscommand rewrite.
tavrin_add_tests(tavrin_swf_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SwfMovieTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SwfRewriteTest.cpp
  LIBS tavrin_player ZLIB::ZLIB)

# Movies made by the movie tool from one description: version 8 plain and
# compressed, and version 6.
include(${PROJECT_SOURCE_DIR}/tools/SwfMake.cmake)
set(SWF_TEST_MOVIES ${CMAKE_CURRENT_BINARY_DIR}/swf_test_movies)
foreach(variant v8 v8z v6)
  if(variant STREQUAL "v8")
    set(SWF_MOVIE_LINE "movie version=8 rate=12;")
  elseif(variant STREQUAL "v8z")
    set(SWF_MOVIE_LINE "movie version=8 rate=12 compress;")
  else()
    set(SWF_MOVIE_LINE "movie version=6 rate=12;")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/replies.swfs.in
                 ${SWF_TEST_MOVIES}/replies_${variant}.swfs @ONLY)
  tavrin_make_swf(swf_test_movie_${variant} ${SWF_TEST_MOVIES}/replies_${variant}.swfs
                  ${SWF_TEST_MOVIES}/replies_${variant}.swf)
  add_dependencies(tavrin_swf_tests swf_test_movie_${variant})
endforeach()
target_compile_definitions(tavrin_swf_tests PRIVATE SWF_TEST_MOVIES="${SWF_TEST_MOVIES}")
