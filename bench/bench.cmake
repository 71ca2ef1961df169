# Benchmarks: built with the sim board, run by hand (never part of ctest).
file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(_b ${_benches})
  get_filename_component(_n ${_b} NAME_WE)
  add_executable(bench_${_n} ${_b})
  target_link_libraries(bench_${_n} PRIVATE firmware zephyr_sim)
endforeach()
