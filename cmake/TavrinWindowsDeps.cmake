# The libraries of the Windows build that Debian ships as sources or headers
# only, made into the targets the Linux build finds as packages:
# - GoogleTest from Debian's sources (/usr/src/googletest, package googletest);
# - pugixml from Debian's source package, which scripts/setup unpacks into
#   build-deps/;
# - nlohmann-json and Boost (Asio and Beast), header-only: their folders
#   alone are made visible (not the rest of /usr/include, whose headers are
#   the Linux system's).

set(TAVRIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# GoogleTest's own warnings are not this project's.
add_subdirectory(${TAVRIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -Wno-error)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()

file(GLOB TAVRIN_PUGIXML_SOURCES ${PROJECT_SOURCE_DIR}/build-deps/pugixml-*/src/pugixml.cpp)
if(NOT TAVRIN_PUGIXML_SOURCES)
  message(FATAL_ERROR "pugixml's source package is missing: run scripts/setup (it unpacks it into build-deps/)")
endif()
list(GET TAVRIN_PUGIXML_SOURCES 0 TAVRIN_PUGIXML_SOURCE)
get_filename_component(TAVRIN_PUGIXML_DIR ${TAVRIN_PUGIXML_SOURCE} DIRECTORY)
add_library(tavrin_pugixml STATIC ${TAVRIN_PUGIXML_SOURCE})
target_include_directories(tavrin_pugixml SYSTEM PUBLIC ${TAVRIN_PUGIXML_DIR})
add_library(pugixml::pugixml ALIAS tavrin_pugixml)

set(TAVRIN_JSON_INCLUDE ${CMAKE_BINARY_DIR}/include-nlohmann)
file(MAKE_DIRECTORY ${TAVRIN_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${TAVRIN_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(tavrin_nlohmann_json INTERFACE)
target_include_directories(tavrin_nlohmann_json SYSTEM INTERFACE ${TAVRIN_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS tavrin_nlohmann_json)

set(TAVRIN_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/include-boost)
file(MAKE_DIRECTORY ${TAVRIN_BOOST_INCLUDE})
file(CREATE_LINK /usr/include/boost ${TAVRIN_BOOST_INCLUDE}/boost SYMBOLIC)
add_library(tavrin_boost_headers INTERFACE)
target_include_directories(tavrin_boost_headers SYSTEM INTERFACE ${TAVRIN_BOOST_INCLUDE})
# Asio's sockets on Winsock; Windows 10 and later.
target_compile_definitions(tavrin_boost_headers INTERFACE _WIN32_WINNT=0x0A00 BOOST_ALL_NO_LIB)
target_link_libraries(tavrin_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS tavrin_boost_headers)
