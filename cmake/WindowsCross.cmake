# Dependencies of the Windows cross build, from what Debian ships: GoogleTest built from its
# source package, {fmt} header-only and nlohmann/json from their headers, the zstd decoder
# compiled from Debian's zstd source (fetched by scripts/setup.sh). Programs are linked
# statically so Wine needs no compiler run-time DLLs.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
find_package(Threads REQUIRED)

# Only these header folders of the build machine: its /usr/include as a whole would shadow
# the Windows headers.
set(QV_HOST_HEADERS "${PROJECT_BINARY_DIR}/host_headers")
file(MAKE_DIRECTORY "${QV_HOST_HEADERS}")
foreach(folder fmt nlohmann)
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
