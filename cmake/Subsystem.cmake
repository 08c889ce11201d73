# qv_subsystem(NAME DEPS ...): one static library per folder, built from the folder's .cpp
# files; *_test.cpp go into the folder's test binary and the .cpp files of its testing/ folder
# (fakes, fixtures, samples) into its library of test support instead, unless testing/ is a
# subsystem of its own (ui/testing/). Only the platform files of this platform (*_posix.cpp or
# *_win32.cpp) are compiled.
function(qv_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QV_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${QV_WERROR}>:-Werror>)
    # GCC 12 reports -Wrestrict false positives inside std::string at -O2 and above (its bug
    # 105329); the warning stays on for other compilers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    # GCC reports -Wmismatched-new-delete false positives on the frames of Asio's coroutines
    # (their class-specific operator new and sized delete) once it inlines them (its bug
    # 109224).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
    endif()
  endif()
endfunction()

function(qv_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(lib_sources "")
  set(test_sources "")
  set(fake_sources "")
  if(WIN32)
    set(foreign_suffix "_posix.cpp")
  else()
    set(foreign_suffix "_win32.cpp")
  endif()
  foreach(src IN LISTS all_sources)
    get_filename_component(base "${src}" NAME)
    if(base MATCHES "${foreign_suffix}$" OR base STREQUAL "main.cpp")
      continue()
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources "${src}")
    else()
      list(APPEND lib_sources "${src}")
    endif()
  endforeach()
  if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/testing/CMakeLists.txt")
    file(GLOB testing_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp")
    foreach(src IN LISTS testing_sources)
      if(NOT src MATCHES "${foreign_suffix}$")
        list(APPEND fake_sources "${src}")
      endif()
    endforeach()
  endif()

  if(lib_sources)
    add_library(qv_${name} STATIC ${lib_sources})
    target_include_directories(qv_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS})
    qv_warnings(qv_${name})
  else()
    # A subsystem without sources yet still passes its dependencies on.
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(qv_${name} INTERFACE ${ARG_DEPS})
  endif()

  # Test support forms its own library, qv_<name>_fakes, so tests of higher folders can use
  # it too (through TEST_DEPS).
  if(QV_TESTS AND fake_sources)
    add_library(qv_${name}_fakes STATIC ${fake_sources})
    target_link_libraries(qv_${name}_fakes PUBLIC qv_${name})
    qv_warnings(qv_${name}_fakes)
  endif()

  if(QV_TESTS AND test_sources)
    add_executable(qv_${name}_tests ${test_sources})
    if(fake_sources)
      target_link_libraries(qv_${name}_tests PRIVATE qv_${name}_fakes)
    endif()
    target_link_libraries(qv_${name}_tests PRIVATE qv_${name} ${ARG_TEST_DEPS} GTest::gmock_main)
    target_compile_definitions(qv_${name}_tests PRIVATE
      QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
    qv_warnings(qv_${name}_tests)
    if(CMAKE_CROSSCOMPILING)
      # Cross-built tests run once under Wine: compiling them fast matters more.
      target_compile_options(qv_${name}_tests PRIVATE -O0)
    endif()
    gtest_discover_tests(qv_${name}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
