# The window module reads the X server's DPI directly (Xft.dpi, screen size)
# and reads typed numbers with Unicode digits and white space (ICU).
find_package(X11 REQUIRED)
target_link_libraries(brevant_ui PUBLIC X11::X11 PkgConfig::ICU)
# The folder that stands for the window module's own folder in a build tree
# (the intro icon is looked up below it).
target_compile_definitions(brevant_ui PRIVATE BREVANT_MODULE_DIR="${CMAKE_SOURCE_DIR}")
