# The fuzzers are a clang project of their own (fuzz/CMakeLists.txt); this builds it with the rest,
# into <build>/fuzz-build, so that the fuzz_short test only runs them.
find_program(QUORVEX_CLANGXX clang++)
if(NOT QUORVEX_CLANGXX)
    message(STATUS "clang++ not found: the fuzzers and the fuzz_short test are left out")
    return()
endif()

include(ExternalProject)
set(QUORVEX_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz-build CACHE INTERNAL "")
# The compile commands are for clang-tidy (scripts/test.sh).
set(fuzz_args -DCMAKE_CXX_COMPILER=${QUORVEX_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND fuzz_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
# Two jobs: the outer build runs its own beside this one. Always built, so that a change in the
# production sources it compiles reaches the fuzzers (the inner build is a no-op otherwise).
ExternalProject_Add(quorvex_fuzzers
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${QUORVEX_FUZZ_BINARY_DIR}
    CMAKE_ARGS ${fuzz_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${QUORVEX_FUZZ_BINARY_DIR} --parallel 2
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${QUORVEX_FUZZ_BINARY_DIR}/fuzz_sidecar ${QUORVEX_FUZZ_BINARY_DIR}/fuzz_config)
