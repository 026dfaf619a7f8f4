# Cross-compiles the Linux aarch64 programs and tests with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-user:
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake -DOMBREL_STATIC=ON
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(OMBREL_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${OMBREL_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${OMBREL_CROSS_PREFIX}-g++)
# CTest runs the test programs through the emulator; the programs they start
# themselves (ombrel-sim in the whole-run tests) need binfmt_misc to name it
# (.ci/run registers it), or static programs and a registered qemu-aarch64.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${OMBREL_CROSS_PREFIX})

set(CMAKE_FIND_ROOT_PATH /usr/${OMBREL_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
