# libFuzzer targets, one per tests/fuzz/*_fuzz.cpp. They compile their own
# instrumented copy of the program sources they drive, so that the ordinary
# executables keep their normal (static) link.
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

set(TYPWACHT_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# Each target links only the sources of the code it drives, instrumented
# like the target itself.
set(TYPWACHT_FUZZ_dos_names_fuzz src/platform/dos_names.cpp src/platform/dos_view.cpp)
set(TYPWACHT_FUZZ_listing_fuzz src/listing/listing_reader.cpp src/listing/listing_parser.cpp src/run/failure.cpp
    src/platform/keyboard_watch.cpp src/platform/folder.cpp)
set(TYPWACHT_FUZZ_command_line_fuzz src/command/words.cpp src/command/ren_name.cpp src/platform/dos_names.cpp)

file(GLOB TYPWACHT_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${TYPWACHT_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  if(NOT DEFINED TYPWACHT_FUZZ_${name})
    message(FATAL_ERROR "cmake/fuzz.cmake: list the sources that ${name} needs as TYPWACHT_FUZZ_${name}")
  endif()
  list(TRANSFORM TYPWACHT_FUZZ_${name} PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE code)
  add_executable(${name} ${source} ${code})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${TYPWACHT_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${TYPWACHT_FUZZ_FLAGS})
endforeach()
