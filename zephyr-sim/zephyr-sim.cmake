# The operating-system stand-in: Zephyr's service names and guarantees over
# Linux threads, for the simulated board only. The process entry is kept apart
# so that tests can link the services without it.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/zephyr-sim/src/*.cpp)
add_library(zephyr_sim STATIC ${_srcs})
target_link_libraries(zephyr_sim PUBLIC kr_flags pthread PRIVATE kr_embedded)
