# Host commands of the simulated board (varnisk run/dis/fat ...): PC-side tools
# that share the firmware's code.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.cpp)
add_library(host STATIC ${_srcs} ${CMAKE_SOURCE_DIR}/zephyr-sim/entry.cpp)
target_link_libraries(host PUBLIC firmware zephyr_sim PRIVATE kr_embedded)
