# Strict warnings for the project's own sources only. They are set per source file rather than
# per target, because a target also compiles what moc generates from Qt's macros, and that code
# is not ours to change; Qt's and GoogleTest's headers come in as system headers and stay quiet.
#
# Warnings are fatal only when asked for (NOLVAR_WERROR, on in scripts/test.sh and so in CI): a
# distribution builds with its own compiler and flags, and a warning a newer compiler adds must
# not break its build of a release.
option(NOLVAR_WERROR "Make warnings in the project's own sources errors" OFF)
set(NOLVAR_STRICT_WARNINGS -Wshadow -Wconversion)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # clang's -Wconversion also takes in every change of sign, which GCC's leaves to
  # -Wsign-conversion: the code is held to the same warnings on both compilers, as the clang-tidy
  # step of the Windows build holds it.
  list(APPEND NOLVAR_STRICT_WARNINGS -Wno-sign-conversion)
endif()
if(NOLVAR_WERROR)
  list(APPEND NOLVAR_STRICT_WARNINGS -Werror)
endif()

function(nolvar_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    nolvar_collect_targets(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every .cpp file of this source tree, in every target below dir, the strict warnings.
function(nolvar_apply_strict_warnings dir)
  nolvar_collect_targets(${dir} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(own)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${path} NORMALIZE inside)
      if(inside AND path MATCHES "\\.cpp$")
        list(APPEND own ${path})
      endif()
    endforeach()
    if(own)
      set_source_files_properties(${own} TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS "${NOLVAR_STRICT_WARNINGS}")
    endif()
  endforeach()
endfunction()
