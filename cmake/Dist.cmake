# dist/Quorvane: the one-file launcher carrying the application module and everything it
# loads that a fresh desktop may lack. The release build writes it to dist/ in the source
# tree; other builds to dist/ in their build folder.
set(QV_TCL_SCRIPTS "/usr/share/tcltk/tcl8.6" CACHE PATH "Tcl's script folder")
set(QV_TK_SCRIPTS "/usr/share/tcltk/tk8.6" CACHE PATH "Tk's script folder")
find_library(QV_TCL_LIBRARY NAMES libtcl8.6.so tcl8.6 REQUIRED)
find_library(QV_TK_LIBRARY NAMES libtk8.6.so tk8.6 REQUIRED)
find_program(QV_PATCHELF patchelf REQUIRED)

if(QV_HAVE_TDJSON AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(dist_dir "${PROJECT_SOURCE_DIR}/dist")
else()
  set(dist_dir "${PROJECT_BINARY_DIR}/dist")
endif()
set(staging "${PROJECT_BINARY_DIR}/dist_staging")
# The strongest level takes most of a minute; only the release build pays it.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(level 19)
else()
  set(level 3)
endif()
set(archive "${PROJECT_BINARY_DIR}/Quorvane.kay")
set(libraries "${QV_TCL_LIBRARY}" "${QV_TK_LIBRARY}")
if(QV_HAVE_TDJSON)
  list(APPEND libraries "${QV_TDJSON_DIR}/libtdjson.so.1.8.67")
endif()

add_custom_command(
  OUTPUT "${archive}"
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/collect_runtime.sh" "${staging}"
          $<TARGET_FILE:quorvane_module> "${QV_TCL_SCRIPTS}" "${QV_TK_SCRIPTS}" ${libraries}
          > "${PROJECT_BINARY_DIR}/Quorvane.pack"
  # One packer run with every line of the list as one argument: a run per batch would
  # rewrite the archive each time.
  COMMAND bash -c "mapfile -t a < \"$1\" && exec \"$2\" \"$3\" --level \"$4\" \"\${a[@]}\""
          qv-pack "${PROJECT_BINARY_DIR}/Quorvane.pack" $<TARGET_FILE:qv-pack> "${archive}" ${level}
  DEPENDS quorvane_module qv-pack "${PROJECT_SOURCE_DIR}/scripts/collect_runtime.sh"
  COMMENT "Packing the one-file archive"
  VERBATIM)
add_custom_target(quorvane_archive DEPENDS "${archive}")

qv_onefile_launcher(quorvane_onefile "${archive}")
add_dependencies(quorvane_onefile quorvane_archive)
set_target_properties(quorvane_onefile PROPERTIES
  OUTPUT_NAME "Quorvane" RUNTIME_OUTPUT_DIRECTORY "${dist_dir}")

if(QV_TESTS)
  add_test(NAME onefile_selftest_matches_plain
    COMMAND ${CMAKE_COMMAND} -DONEFILE=$<TARGET_FILE:quorvane_onefile> -DPLAIN=$<TARGET_FILE:quorvane>
            -DTEMP=${PROJECT_BINARY_DIR}/onefile_selftest_tmp
            -P "${PROJECT_SOURCE_DIR}/cmake/CompareSelftest.cmake")
endif()
