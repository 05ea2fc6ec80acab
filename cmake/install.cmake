# make install: the programs to PREFIX/bin, the GDAL module to
# PREFIX/lib/zelmora (where zelmora looks for it, ../lib/zelmora from its own
# folder, when it is not beside it), a manual page per program made from its
# --help text to PREFIX/share/man/man1, and the sample with its files and the
# README to PREFIX/share/zelmora/examples and PREFIX/share/doc/zelmora.

# The suite's version, as common/version.h gives it to every --version.
file(STRINGS ${PROJECT_SOURCE_DIR}/common/version.h ZELMORA_VERSION_LINE REGEX "kSuiteVersion")
string(REGEX MATCH "\"([^\"]*)\"" _ "${ZELMORA_VERSION_LINE}")
set(ZELMORA_SUITE_VERSION "${CMAKE_MATCH_1}")

# Each program with the summary line of its manual page.
set(ZELMORA_PROGRAMS
  "zelmora|landscape pattern analysis: patch, class and landscape indices"
  "gridprep|raw raster to an 8-bit landscape image or a class list"
  "valcount|class tally of a raw raster, optionally an 8-bit image"
  "standmap16|16-bit stand identifiers to a 16-bit class raster"
  "standmap32|32-bit stand identifiers to a 16-bit class raster"
  "fieldvals|distinct values of fixed-column fields of a text table"
  "mappaint|landscape image to a colour picture through a class colour table"
  "rastpaint16|unsigned 16-bit raster to a picture through a palette"
  "rastpaint32|unsigned 32-bit raster to a picture through a palette"
  "costpaint|float surface to a picture by classes of value"
  "flowpaint|float surface to a picture by classes of value"
  "bridgepaint|float surface to a picture by whole units"
  "pixkeep|save or print the foreground window")

set(ZELMORA_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(ZELMORA_MAN_PAGES)
foreach(entry ${ZELMORA_PROGRAMS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 summary)
  if(NOT TARGET ${program})
    continue()  # pixkeep without X11 and CUPS
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION bin)
  set(page ${ZELMORA_MAN_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELMORA_MAN_DIR}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-man $<TARGET_FILE:${program}> ${program}
            ${ZELMORA_SUITE_VERSION} "${summary}" ${page}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/scripts/make-man
    COMMENT "Manual page ${program}.1" VERBATIM)
  list(APPEND ZELMORA_MAN_PAGES ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ZELMORA_MAN_PAGES})
install(FILES ${ZELMORA_MAN_PAGES} DESTINATION share/man/man1)

install(TARGETS zelmora_gdal_module LIBRARY DESTINATION lib/zelmora)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/nlcd_400x500.tif
  ${PROJECT_SOURCE_DIR}/examples/nlcd_400x500.u8
  ${PROJECT_SOURCE_DIR}/examples/nlcd_classes.txt
  ${PROJECT_SOURCE_DIR}/examples/nlcd_contrast.txt
  ${PROJECT_SOURCE_DIR}/examples/nlcd_mappaint.txt
  DESTINATION share/zelmora/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/zelmora)

# The installed layout, tried as a user would: installed under a temporary
# folder, the worked example run from another one.
add_test(NAME InstallLayout.WorkedExampleRunsFromAnyFolder
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/install-test ${CMAKE_BINARY_DIR})
