# Benchmark tools: the folder generator, the lower bound of the job (on one
# thread and on all), the least work of a run's required steps, the lower bound with its renames, a
# static do-nothing program and a process-start driver. Built only on request (bench/run turns this on), so
# the normal build and CI never see them.
option(TYPWACHT_BENCH "Build the benchmark tools under bench/" OFF)
if(NOT TYPWACHT_BENCH)
  return()
endif()

add_executable(make-folder ${CMAKE_SOURCE_DIR}/bench/make_folder.cpp)
add_executable(lower-bound ${CMAKE_SOURCE_DIR}/bench/lower_bound.cpp)
# The yardstick of the extended check: the same probes on every core, each
# thread with a table of descriptors of its own.
add_executable(lower-bound-mt ${CMAKE_SOURCE_DIR}/bench/lower_bound_mt.cpp)
find_package(Threads REQUIRED)
target_link_libraries(lower-bound-mt PRIVATE Threads::Threads)
add_executable(required-floor ${CMAKE_SOURCE_DIR}/bench/required_floor.cpp)
add_executable(spawn-loop ${CMAKE_SOURCE_DIR}/bench/spawn_loop.cpp)
# The yardstick of a check that renames: lower-bound's work and one plain
# rename per mislabelled picture, in one process.
add_executable(rename-loop ${CMAKE_SOURCE_DIR}/bench/rename_loop.cpp)

# The yardstick for one rename: the cheapest process start there is.
add_executable(noop-static ${CMAKE_SOURCE_DIR}/bench/noop_static.cpp)
target_link_options(noop-static PRIVATE -static)

# Plays the terminal for a run and counts its cursor-position queries.
add_executable(pty-queries ${CMAKE_SOURCE_DIR}/bench/pty_queries.cpp)
target_link_libraries(pty-queries PRIVATE util)
