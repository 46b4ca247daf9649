# Function names in the stack traces of the error reports (backtrace_symbols
# reads them from the dynamic symbol table).
target_link_options(brevant_driver INTERFACE -rdynamic)

# The headless driver: the pipeline without its window (bench/pipeline/run,
# tests/driver); built only for those.
add_executable(brevant_pipeline_bench EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/bench/pipeline/bench_main.cc)
target_link_libraries(brevant_pipeline_bench PRIVATE brevant_driver)
