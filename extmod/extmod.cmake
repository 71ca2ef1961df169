# Sources of extmod/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/extmod/*.cpp ${CMAKE_SOURCE_DIR}/extmod/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()

# The FAT library (generated tables).
include(${CMAKE_SOURCE_DIR}/extmod/fatfs/fatfs.cmake)
