# GoogleTest from Debian's sources, built twice: for the host and for -m32.
set(TV_GTEST_SRC /usr/src/googletest/googletest)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(gtest32 STATIC ${TV_GTEST_SRC}/src/gtest-all.cc ${TV_GTEST_SRC}/src/gtest_main.cc)
target_include_directories(gtest32 PUBLIC ${TV_GTEST_SRC}/include PRIVATE ${TV_GTEST_SRC})
target_compile_options(gtest32 PUBLIC ${TV_M32_FLAGS})
target_link_options(gtest32 PUBLIC -m32)
find_package(Threads REQUIRED)
target_link_libraries(gtest32 PUBLIC Threads::Threads)
include(GoogleTest)
