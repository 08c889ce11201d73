# Dependencies of the Windows cross build, from what Debian ships: GoogleTest built from its
# source package, {fmt} header-only, nlohmann/json and Asio from their headers, the zstd decoder
# compiled from Debian's zstd source (fetched by scripts/setup.sh), and Tcl/Tk, PCRE2,
# utf8proc, libsodium and TDLib's tdjson.dll from the cache scripts/windows_deps.sh fills.
# Programs are linked statically so Windows needs no compiler run-time DLLs; they are exposed
# under the names the Linux build gives them, so the subsystems' own lists stay the same.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
find_package(Threads REQUIRED)
# Asio's sockets and the single-instance guard's: Winsock for every program.
link_libraries(ws2_32 mswsock)

# Only these header folders of the build machine: its /usr/include as a whole would shadow
# the Windows headers.
set(QV_HOST_HEADERS "${PROJECT_BINARY_DIR}/host_headers")
file(MAKE_DIRECTORY "${QV_HOST_HEADERS}")
foreach(folder fmt nlohmann asio asio.hpp)
  if(NOT EXISTS "${QV_HOST_HEADERS}/${folder}")
    file(CREATE_LINK "/usr/include/${folder}" "${QV_HOST_HEADERS}/${folder}" SYMBOLIC)
  endif()
endforeach()
add_library(qv_fmt_header_only INTERFACE)
target_include_directories(qv_fmt_header_only SYSTEM INTERFACE "${QV_HOST_HEADERS}")
target_compile_definitions(qv_fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS qv_fmt_header_only)
add_library(qv_nlohmann_json INTERFACE)
target_include_directories(qv_nlohmann_json SYSTEM INTERFACE "${QV_HOST_HEADERS}")
add_library(nlohmann_json::nlohmann_json ALIAS qv_nlohmann_json)

set(QV_ZSTD_SOURCE "${PROJECT_SOURCE_DIR}/third_party/zstd-src/lib" CACHE PATH "zstd's lib folder")
if(NOT EXISTS "${QV_ZSTD_SOURCE}/zstd.h")
  message(FATAL_ERROR "zstd source missing in ${QV_ZSTD_SOURCE}; run scripts/setup.sh")
endif()
file(GLOB zstd_sources "${QV_ZSTD_SOURCE}/common/*.c" "${QV_ZSTD_SOURCE}/decompress/*.c")
add_library(qv_zstd_decoder STATIC ${zstd_sources})
target_include_directories(qv_zstd_decoder SYSTEM PUBLIC "${QV_ZSTD_SOURCE}")
target_compile_definitions(qv_zstd_decoder PRIVATE ZSTD_DISABLE_ASM=1 ZSTD_MULTITHREAD=0)

if(QV_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  enable_testing()
  include(GoogleTest)
endif()

# The libraries built for Windows: QV_WIN_DEPS, or the folder of the set this checkout's
# scripts/windows_deps.sh builds.
set(QV_WIN_DEPS "" CACHE PATH "Folder of the Windows libraries (scripts/windows_deps.sh --print)")
set(deps "${QV_WIN_DEPS}")
if(NOT deps)
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows_deps.sh" --print
                  OUTPUT_VARIABLE deps OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
foreach(library tcl tk pcre2 utf8proc sodium tdjson)
  if(NOT EXISTS "${deps}/${library}/.complete")
    message(FATAL_ERROR "Windows ${library} missing in ${deps}; run scripts/windows_deps.sh")
  endif()
endforeach()
set(QV_WIN_DEPS_DIR "${deps}" CACHE INTERNAL "")

function(qv_windows_library name)
  cmake_parse_arguments(ARG "" "" "INCLUDE;LIBS;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${ARG_INCLUDE})
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  target_compile_definitions(${name} INTERFACE ${ARG_DEFINES})
endfunction()
qv_windows_library(PkgConfig::PCRE2 INCLUDE "${deps}/pcre2/include"
                   LIBS "${deps}/pcre2/lib/libpcre2-8.a" DEFINES PCRE2_STATIC)
qv_windows_library(PkgConfig::UTF8PROC INCLUDE "${deps}/utf8proc/include"
                   LIBS "${deps}/utf8proc/lib/libutf8proc.a" DEFINES UTF8PROC_STATIC)
qv_windows_library(PkgConfig::SODIUM INCLUDE "${deps}/sodium/include"
                   LIBS "${deps}/sodium/lib/libsodium.a" advapi32 DEFINES SODIUM_STATIC)
# Tcl and Tk stay DLLs (tcl86.dll, tk86.dll) with their script folders beside them.
file(GLOB tcl_import "${deps}/tcl/lib/libtcl86*.a")
file(GLOB tk_import "${deps}/tk/lib/libtk86*.a")
qv_windows_library(PkgConfig::TK INCLUDE "${deps}/tcl/include" "${deps}/tk/include"
                   LIBS ${tk_import} ${tcl_import})
set(QV_TCL_BIN "${deps}/tcl/bin" CACHE INTERNAL "")
set(QV_TK_BIN "${deps}/tk/bin" CACHE INTERNAL "")
set(QV_TCL_SCRIPTS "${deps}/tcl/lib/tcl8.6" CACHE INTERNAL "")
set(QV_TK_SCRIPTS "${deps}/tk/lib/tk8.6" CACHE INTERNAL "")
# Windows draws through Tk's own Xlib emulation: no X11 library to link.
add_library(PkgConfig::X11 INTERFACE IMPORTED GLOBAL)

# TDLib's JSON library for Windows (built with Microsoft's compiler): loaded at run time from
# the folder of the program, never linked, so a missing Visual C++ run-time is reported instead
# of stopping the program before it starts.
set(QV_TDJSON_DLL "${deps}/tdjson/tdjson.dll" CACHE INTERNAL "")
set(QV_TDJSON_VERSION "1.8.29" CACHE INTERNAL "")
add_library(tdjson INTERFACE IMPORTED GLOBAL)
set(QV_HAVE_TDJSON ON)

# qv_beside_program(TARGET FILE...): puts FILEs into the folder of TARGET's executable.
function(qv_beside_program target)
  get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder ${target} BINARY_DIR)
  endif()
  file(COPY ${ARGN} DESTINATION "${folder}")
endfunction()
