# Sources of shared-module/.
file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shared-module/*.cpp ${CMAKE_SOURCE_DIR}/shared-module/*.c)
if(_srcs)
  target_sources(firmware PRIVATE ${_srcs})
endif()
