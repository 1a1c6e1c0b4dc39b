# Cross-building the modules for ARM64 (aarch64) Linux with Debian's
# aarch64-linux-gnu toolchain, against a sysroot that holds an arm64 CPython
# with its headers (.ci/aarch64 assembles one from Debian's arm64 packages).
#
# The sysroot comes from the environment (VINDRA_SYSROOT), so that CMake's
# own test builds, which re-read this file without the caller's cache, find
# it too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT DEFINED ENV{VINDRA_SYSROOT})
  message(FATAL_ERROR "set VINDRA_SYSROOT to the arm64 sysroot (see .ci/aarch64)")
endif()
set(VINDRA_SYSROOT "$ENV{VINDRA_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The toolchain's own libc and libstdc++ build the modules; the sysroot
# supplies the interpreter, its headers and what the emulator loads.
set(CMAKE_FIND_ROOT_PATH "${VINDRA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator runs arm64 programs: FindPython asks the interpreter for its
# configuration through it.
find_program(VINDRA_QEMU NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VINDRA_QEMU};-L;${VINDRA_SYSROOT}")

set(Python_EXECUTABLE "${VINDRA_SYSROOT}/usr/bin/python3.11" CACHE FILEPATH "")
set(Python_INCLUDE_DIR "${VINDRA_SYSROOT}/usr/include/python3.11" CACHE PATH "")
# Debian's pyconfig.h includes the one in the multiarch folder under
# usr/include.  A standard include folder, not a flag: a user's
# CMAKE_CXX_FLAGS would replace CMAKE_CXX_FLAGS_INIT.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${VINDRA_SYSROOT}/usr/include")
