# Every third-party library the build uses, found once and exposed as imported targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# The launcher carries its decoder inside: a fresh desktop may lack libzstd's version.
find_library(QV_ZSTD_STATIC NAMES libzstd.a REQUIRED)
add_library(qv_zstd_decoder INTERFACE)
target_link_libraries(qv_zstd_decoder INTERFACE "${QV_ZSTD_STATIC}")
target_include_directories(qv_zstd_decoder INTERFACE ${ZSTD_INCLUDE_DIRS})
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)
if(QV_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QV_BENCH)
  find_package(benchmark REQUIRED)
endif()

# TDLib's JSON interface, installed from npm by scripts/setup.sh. The library's soname is
# libtdjson.so.1.8.67; the set-up creates that name beside it and binaries find it by rpath.
set(QV_TDJSON_DIR "${PROJECT_SOURCE_DIR}/third_party/tdlib/node_modules/@prebuilt-tdlib/linux-x64-glibc"
    CACHE PATH "Folder holding libtdjson.so")
if(EXISTS "${QV_TDJSON_DIR}/libtdjson.so")
  add_library(tdjson SHARED IMPORTED GLOBAL)
  set_target_properties(tdjson PROPERTIES
    IMPORTED_LOCATION "${QV_TDJSON_DIR}/libtdjson.so"
    IMPORTED_SONAME "libtdjson.so.1.8.67")
  set(QV_HAVE_TDJSON ON)
  set(QV_TDJSON_VERSION "1.8.67")
else()
  message(WARNING "libtdjson.so not found in ${QV_TDJSON_DIR}; run scripts/setup.sh")
  set(QV_HAVE_TDJSON OFF)
endif()

# The desktop window: Tcl/Tk 8.6 and, for the screenshot tool, Xlib.
pkg_check_modules(TK REQUIRED IMPORTED_TARGET tk)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
