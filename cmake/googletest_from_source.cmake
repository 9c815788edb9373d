# GoogleTest built with this build's own compiler from a source tree (Debian's
# googletest package puts one at /usr/src/googletest), for a cross build where
# no installed GoogleTest fits the target. It names its targets GTest::gtest and
# GTest::gtest_main, as the installed package does.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${OWMEM_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Its code is not ours: our warning flags are not its contract.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
