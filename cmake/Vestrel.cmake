# Project-wide helpers.

# Where the native tests find the peers and test data that the machine provides.
set(VESTREL_SOURCE_DIR ${CMAKE_SOURCE_DIR})
