# The central store of a festival: libpq, Debian's libpq-dev
# (scripts/install-deps.sh). The platform's room src/platform/central/ alone
# sees its headers (they are under /usr/include/postgresql, which no other
# compile has on its path) and every layer above reaches the store through
# platform/central/pq.h.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
quilop_part(platform central NAME central LINKS PkgConfig::LIBPQ)
