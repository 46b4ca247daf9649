# The start-up tests run a small program through the real start-up order.
add_executable(driver_startup_probe ${CMAKE_CURRENT_SOURCE_DIR}/driver/startup_probe.cc)
target_link_libraries(driver_startup_probe PRIVATE brevant_driver brevant_testsupport)
add_dependencies(test_driver driver_startup_probe)
target_compile_definitions(test_driver PRIVATE
  STARTUP_PROBE="$<TARGET_FILE:driver_startup_probe>")
# The headless driver's tests run the pipeline helper of bench/pipeline.
add_dependencies(test_driver brevant_pipeline_bench)
target_compile_definitions(test_driver PRIVATE
  PIPELINE_BENCH="$<TARGET_FILE:brevant_pipeline_bench>")
