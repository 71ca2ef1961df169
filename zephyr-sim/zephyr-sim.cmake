# The operating-system stand-in: Zephyr's service names and guarantees over
# Linux threads, for the simulated board only. The process entry is kept apart
# so that tests can link the services without it.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/zephyr-sim/src/*.cpp)
add_library(zephyr_sim STATIC ${_srcs})
target_link_libraries(zephyr_sim PUBLIC kr_flags pthread PRIVATE kr_embedded)
# The host commands' table: the linker takes host/'s (the host library comes
# first on the board's link line) and falls back to the stand-in's empty one.
# Asked for up front, so that it is found even before anything refers to it.
target_link_options(zephyr_sim INTERFACE -Wl,--undefined=sim_host_commands)
