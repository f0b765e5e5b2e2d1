# The central store of a festival: libpq, Debian's libpq-dev for its
# headers (scripts/install-deps.sh). The platform's room src/platform/central/
# alone sees them (they are under /usr/include/postgresql, which no other
# compile has on its path) and every layer above reaches the store through
# platform/central/pq.h. The library itself is not linked: pq.cpp opens
# libpq.so.5 with dlopen when a store is first used (a lone till never
# loads it), so the Debian package names libpq5 itself (cmake/Package.cmake).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPQ REQUIRED libpq)
add_library(quilop_libpq_headers INTERFACE)
target_include_directories(quilop_libpq_headers SYSTEM INTERFACE ${LIBPQ_INCLUDE_DIRS})
# dlopen is in the C library since glibc 2.34; libdl only where it is not
# (linked needlessly it would be one more library loaded by every program).
include(CheckFunctionExists)
check_function_exists(dlopen QUILOP_DLOPEN_IN_LIBC)
if(QUILOP_DLOPEN_IN_LIBC)
  set(quilop_dl_libs)
else()
  set(quilop_dl_libs ${CMAKE_DL_LIBS})
endif()
quilop_part(platform central NAME central LINKS quilop_libpq_headers ${quilop_dl_libs})
