# Build-time generators live in tools/; their output goes to build/<preset>/genhdr.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/genhdr)
