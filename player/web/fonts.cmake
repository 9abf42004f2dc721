# The device fonts the player gets (the desktop window and the packages
# that play in a browser): the DejaVu families cut down at build time to the
# characters cards write in (Latin with its Western and Central European
# letters, Greek, Cyrillic, punctuation, currency, arrows, mathematical
# operators, box drawing, shapes and common symbols), without hinting, which
# the player does not use. Under a third of the full files' size, so less to load
# and parse at every start. Made into build/player/fonts and installed into
# share/tavrin/web/fonts; without the subsetting
# tool (fonttools) the program and the export use the system's full files.
set(TAVRIN_FONT_SOURCE_DIR /usr/share/fonts/truetype/dejavu)
set(TAVRIN_FONTS_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/fonts)
set(TAVRIN_FONT_FILES DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSerif.ttf DejaVuSerif-Bold.ttf DejaVuSansMono.ttf)
set(TAVRIN_FONT_UNICODES "U+0020-007E,U+00A0-017F,U+0192,U+02C6-02DD,U+0300-036F,U+0370-03FF,U+0400-052F,U+2000-206F,U+20A0-20CF,U+2100-215F,U+2190-21FF,U+2200-22FF,U+2500-257F,U+25A0-25FF,U+2600-26FF,U+FFFD")
find_program(TAVRIN_PYFTSUBSET pyftsubset)
set(TAVRIN_SUBSET_FONTS "")
if(TAVRIN_PYFTSUBSET AND EXISTS ${TAVRIN_FONT_SOURCE_DIR}/DejaVuSans.ttf)
  foreach(font ${TAVRIN_FONT_FILES})
    add_custom_command(OUTPUT ${TAVRIN_FONTS_BUILD_DIR}/${font}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_FONTS_BUILD_DIR}
      COMMAND ${TAVRIN_PYFTSUBSET} ${TAVRIN_FONT_SOURCE_DIR}/${font} --unicodes=${TAVRIN_FONT_UNICODES}
        --layout-features=* --no-hinting --drop-tables+=FFTM --output-file=${TAVRIN_FONTS_BUILD_DIR}/${font}
      DEPENDS ${TAVRIN_FONT_SOURCE_DIR}/${font}
      COMMENT "Subsetting ${font}" VERBATIM)
    list(APPEND TAVRIN_SUBSET_FONTS ${TAVRIN_FONTS_BUILD_DIR}/${font})
  endforeach()
  add_custom_target(tavrin_fonts ALL DEPENDS ${TAVRIN_SUBSET_FONTS})
  # (Their licence is the DejaVu package's copyright file, which the
  # package depends on and the export copies into web packages.)
  # (Installed with the web player, which comes with the desktop program.)
  if(TAVRIN_GUI)
    install(FILES ${TAVRIN_SUBSET_FONTS} DESTINATION share/tavrin/web/fonts)
  endif()
else()
  message(STATUS "fonttools or the DejaVu fonts not found: the player gets the system's full font files")
  set(TAVRIN_FONTS_BUILD_DIR "")
endif()
set(TAVRIN_FONTS_BUILD_DIR ${TAVRIN_FONTS_BUILD_DIR} PARENT_SCOPE)
set(TAVRIN_FONT_FILES ${TAVRIN_FONT_FILES} PARENT_SCOPE)
