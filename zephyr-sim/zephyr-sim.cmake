# The operating-system stand-in: Zephyr's service names and guarantees over
# Linux threads, for the simulated board only. The process entry is kept apart
# so that tests can link the services without it.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/zephyr-sim/src/*.cpp)
add_library(zephyr_sim STATIC ${_srcs})
target_link_libraries(zephyr_sim PUBLIC kr_flags pthread PRIVATE kr_embedded)
# The host commands' table (host/) is referenced weakly by the entry, so that
# the board links before any command exists; this makes the linker take it
# from the host library whenever it is there.
target_link_options(zephyr_sim INTERFACE -Wl,--undefined=sim_host_commands)
