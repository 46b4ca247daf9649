# Function names in the stack traces of the error reports (backtrace_symbols
# reads them from the dynamic symbol table).
target_link_options(brevant_driver INTERFACE -rdynamic)
