# The central store of a festival: libpq, Debian's libpq-dev
# (scripts/install-deps.sh). The platform's room src/platform/central/ is its
# only user; every layer above reaches it through quilop_platform.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
target_link_libraries(quilop_platform PUBLIC PkgConfig::LIBPQ)
