# The version as the code, the man pages and the package see it, made from project()'s release
# number and NOLVAR_VERSION_SUFFIX, both set at the top of the top-level CMakeLists.txt.
set(NOLVAR_VERSION_FULL "${PROJECT_VERSION}${NOLVAR_VERSION_SUFFIX}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/nolvar_version.h.in
               ${PROJECT_BINARY_DIR}/generated/nolvar_version.h @ONLY)
add_library(nolvar_version INTERFACE)
target_include_directories(nolvar_version INTERFACE ${PROJECT_BINARY_DIR})
