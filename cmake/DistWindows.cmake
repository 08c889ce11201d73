# dist/Quorvane.exe: the one-file launcher for Windows carrying the application module
# (Quorvane.dll), tdjson.dll, the Tcl/Tk DLLs and their script folders, with the icon, the
# application manifest and the version record. Release builds write it to dist/ in the source
# tree; other builds to dist/ in their build folder.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(dist_dir "${PROJECT_SOURCE_DIR}/dist")
  set(level 19)
else()
  set(dist_dir "${PROJECT_BINARY_DIR}/dist")
  set(level 3)
endif()

# Resources from the one version the build defines: 3.0 becomes 3.0.0.0 and 3,0,0,0.
set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
          ${PROJECT_VERSION_TWEAK})
list(TRANSFORM parts REPLACE "^$" "0")
list(JOIN parts "." QV_VERSION4)
list(JOIN parts "," QV_VERSION_COMMAS)
set(QV_RESOURCES "${PROJECT_SOURCE_DIR}/resources/windows")
set(QV_MANIFEST "${PROJECT_BINARY_DIR}/quorvane.manifest")
configure_file("${QV_RESOURCES}/quorvane.manifest.in" "${QV_MANIFEST}" @ONLY)
configure_file("${QV_RESOURCES}/quorvane.rc.in" "${PROJECT_BINARY_DIR}/quorvane.rc" @ONLY)
set_source_files_properties("${PROJECT_BINARY_DIR}/quorvane.rc" PROPERTIES
  OBJECT_DEPENDS "${QV_MANIFEST};${QV_RESOURCES}/quorvane.ico")
enable_language(RC)
target_sources(quorvane PRIVATE "${PROJECT_BINARY_DIR}/quorvane.rc")

# The packer runs on the build machine: compiled with its compiler.
set(pack "${PROJECT_BINARY_DIR}/host/qv-pack")
set(src "${PROJECT_SOURCE_DIR}/launcher")
add_custom_command(
  OUTPUT "${pack}"
  COMMAND c++ -std=c++20 -O2 -I${PROJECT_SOURCE_DIR} ${src}/pack_main.cpp ${src}/archive_writer.cpp
          ${src}/text.cpp -lzstd -o "${pack}"
  DEPENDS ${src}/pack_main.cpp ${src}/archive_writer.cpp ${src}/text.cpp
  COMMENT "Building the packer for the build machine"
  VERBATIM)

set(toolkit_entries "")
file(GLOB toolkit_dlls "${QV_TCL_BIN}/tcl86*.dll" "${QV_TK_BIN}/tk86*.dll")
foreach(dll IN LISTS toolkit_dlls)
  get_filename_component(name "${dll}" NAME)
  list(APPEND toolkit_entries "${name}=${dll}")
endforeach()
set(archive "${PROJECT_BINARY_DIR}/Quorvane.kay")
# The application module comes first: the launcher's child loads the archive's first file.
add_custom_command(
  OUTPUT "${archive}"
  COMMAND "${pack}" "${archive}" --level ${level}
          "Quorvane.dll=$<TARGET_FILE:quorvane_module>"
          "tdjson.dll=${QV_TDJSON_DLL}"
          ${toolkit_entries}
          --tree "tcl8.6=${QV_TCL_SCRIPTS}" --tree "tk8.6=${QV_TK_SCRIPTS}"
  DEPENDS quorvane_module "${pack}"
  COMMENT "Packing the one-file archive"
  VERBATIM)
add_custom_target(quorvane_archive DEPENDS "${archive}")

qv_onefile_launcher(quorvane_onefile "${archive}")
add_dependencies(quorvane_onefile quorvane_archive)
target_sources(quorvane_onefile PRIVATE "${PROJECT_BINARY_DIR}/quorvane.rc")
set_target_properties(quorvane_onefile PROPERTIES
  OUTPUT_NAME "Quorvane" RUNTIME_OUTPUT_DIRECTORY "${dist_dir}")

# The programs of the build folder that load tdjson.dll find it beside them.
foreach(program quorvane qv_telegram_tests qv_tdlib_tests)
  if(TARGET ${program})
    qv_beside_program(${program} "${QV_TDJSON_DLL}")
  endif()
endforeach()
