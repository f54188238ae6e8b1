# Compiler flags shared by the subdirectories.

# Program code: freestanding 32-bit x86, never linked. The image writer accepts
# only absolute and PC-relative 32-bit relocations into code, read-only data
# and zero-initialised data, so everything that would bring in anything else
# is switched off here.
#
# The const segment holds exactly the program's listed items (the named
# constants of image/code/constants.cpp), and the image writer refuses any
# other constant. So the compiler must not invent tables, constants or calls
# of its own:
#  -fno-jump-tables             no tables of code addresses for a switch;
#  -fno-tree-switch-conversion  no value tables (CSWTCH) for a switch, nor for
#                               the switches that g++ makes from if-else
#                               chains (g++ 14 does so with the mouse
#                               buttons' flags in remap/code/synthesis.cpp);
#  -fexcess-precision=fast      x87 arithmetic as g++ 12 compiles it: from
#                               g++ 13 on, C++17 defaults to "standard", which
#                               rounds intermediate results differently and
#                               turns a floating-point literal into a long
#                               double constant of its own (.rodata.cst16);
#  -fno-tree-loop-distribute-patterns  no memset/memcpy calls for loops.
# The code itself keeps floating-point literals out: every factor is a named
# item, read through memory (see remap/code/wait.cpp).
set(TV_CODE_FLAGS
  -m32 -march=i686 -O2 -ffreestanding -fno-builtin -nostdlib
  -fno-pic -fno-pie -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
  -fcf-protection=none -fno-jump-tables -fno-tree-switch-conversion
  -fexcess-precision=fast -mno-sse -mfpmath=387
  -mpreferred-stack-boundary=2 -fno-common -fdata-sections -fno-toplevel-reorder
  -fno-tree-loop-distribute-patterns -Wall -Wextra)

# 32-bit Linux code that the program code calls back into (runtime core, fake
# platform, program-code tests): the image keeps only 4-byte stack alignment.
set(TV_M32_FLAGS -m32 -mincoming-stack-boundary=2)

set(TV_WARNINGS -Wall -Wextra)

# Adds a subdirectory when it has a CMakeLists.txt (parts grow independently).
macro(tv_optional_subdir dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
