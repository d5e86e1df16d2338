# Vector bodies of the kernels: one file per instruction set, named after
# the kernel and the set (<Kernel>Ssse3.cpp, <Kernel>Sse41.cpp,
# <Kernel>Avx2.cpp). Each gets its set's flags; every other file keeps the
# build's baseline, so no instruction of a wider set reaches code that runs
# before the choice at start-up (kernels/InstructionSet.h).
function(nebryx_kernel_isa_flags)
  foreach(file ${ARGN})
    get_filename_component(name ${file} NAME_WE)
    if(name MATCHES "Ssse3$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mssse3")
    elseif(name MATCHES "Sse41$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(name MATCHES "Avx2$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mavx2")
    endif()
  endforeach()
endfunction()
