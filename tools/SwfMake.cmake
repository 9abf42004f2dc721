# tavrin_make_swf(TARGET_NAME SOURCE OUTPUT)
# Writes the SWF movie described by SOURCE (a .swfs file) to OUTPUT at build
# time; TARGET_NAME is a target that is built by default and that other
# targets can depend on. Relative paths: SOURCE against the calling folder's
# source directory, OUTPUT against its binary directory.
# Folders added before tools/ can include this file themselves.
include_guard(GLOBAL)

# The system's interpreter (a Debian package) rather than any shim ahead of it on PATH.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TAVRIN_SWFMAKE ${CMAKE_CURRENT_LIST_DIR}/swfmake.py CACHE INTERNAL "")
set(TAVRIN_SWFMAKE_SOURCES)
foreach(module __init__ actions bits compiler lexer movie parser)
  list(APPEND TAVRIN_SWFMAKE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/swfgen/${module}.py)
endforeach()
set(TAVRIN_SWFMAKE_DEPENDS ${TAVRIN_SWFMAKE} ${TAVRIN_SWFMAKE_SOURCES} CACHE INTERNAL "")

function(tavrin_make_swf target source output)
  get_filename_component(src ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(out ${output} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} ${TAVRIN_SWFMAKE} ${src} -o ${out}
    DEPENDS ${src} ${TAVRIN_SWFMAKE_DEPENDS}
    COMMENT "Writing movie ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()
