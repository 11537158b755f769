# Loaded after CMake's Windows platform files (which list .dll.a first):
# static archives only, as MinGW's import libraries (libz.dll.a) would
# bring DLLs back.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
