# The window module reads the X server's DPI directly (Xft.dpi, screen size).
find_package(X11 REQUIRED)
target_link_libraries(brevant_ui PUBLIC X11::X11)
