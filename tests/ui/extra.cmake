# The window tests start X servers of their own through the helper that the
# screenshot command uses too.
target_include_directories(test_ui PRIVATE ${CMAKE_SOURCE_DIR}/tools)
