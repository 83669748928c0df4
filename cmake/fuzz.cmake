# libFuzzer targets, one per tests/fuzz/*_fuzz.cpp, each linked to the
# library of the code it drives. With TYPWACHT_FUZZ the whole build is
# instrumented (CMakeLists.txt), so the libraries are too.
if(NOT TYPWACHT_FUZZ)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TYPWACHT_FUZZ needs clang with libFuzzer (found ${CMAKE_CXX_COMPILER_ID}); "
                      "configure with CC=clang CXX=clang++")
endif()

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
check_cxx_source_compiles("
  #include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }"
  TYPWACHT_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT TYPWACHT_HAVE_LIBFUZZER)
  message(FATAL_ERROR "TYPWACHT_FUZZ: ${CMAKE_CXX_COMPILER} cannot link -fsanitize=fuzzer; "
                      "the libFuzzer runtime of this clang is missing")
endif()

set(TYPWACHT_FUZZ_dos_names_fuzz typwacht_dos)
set(TYPWACHT_FUZZ_listing_fuzz typwacht_listing)
set(TYPWACHT_FUZZ_command_line_fuzz typwacht_command)
set(TYPWACHT_FUZZ_picture_type_fuzz typwacht_scan)
set(TYPWACHT_FUZZ_names_fuzz typwacht_scan)
set(TYPWACHT_FUZZ_options_fuzz typwacht_run)

file(GLOB TYPWACHT_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${TYPWACHT_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  if(NOT DEFINED TYPWACHT_FUZZ_${name})
    message(FATAL_ERROR "cmake/fuzz.cmake: name the library that ${name} drives as TYPWACHT_FUZZ_${name}")
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${TYPWACHT_FUZZ_${name}})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endforeach()
