# A cross build cannot link the host's libgtest: GoogleTest is built from the
# source that Debian's libgtest-dev ships, with the cross compiler. Gives GTest::gtest_main.
set(LAUNCHER_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source for a cross build")
set(BUILD_GMOCK OFF CACHE BOOL "GoogleTest: no GoogleMock" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest: nothing to install" FORCE)
add_subdirectory(${LAUNCHER_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
