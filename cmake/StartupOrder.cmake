# quilop's start-up code laid out together. The kernel maps a program's code
# in blocks of 64 KB around each page that runs, so code that runs at start
# spread over the whole program costs the whole program in memory. Every
# object is compiled with a section for each function, and quilop is linked
# with lld, which puts the functions of src/program/startup.order (those
# that run from the start to the main menu, listed by
# scripts/startup-order.sh) at the head of its code. A name missing from the
# program is passed over: a stale list costs memory, never behaviour.
# Without lld (Debian's lld, scripts/install-deps.sh) quilop links as any
# program does. Not in Debug or sanitizer builds, where memory is not what
# is measured.
option(QUILOP_STARTUP_ORDER "Lay out quilop's start-up code together (needs lld)" ON)
set(QUILOP_STARTUP_ORDER_FILE ${CMAKE_SOURCE_DIR}/src/program/startup.order)
set(quilop_startup_order_active OFF)
if(QUILOP_STARTUP_ORDER AND NOT QUILOP_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld -Wl,--symbol-ordering-file=${QUILOP_STARTUP_ORDER_FILE}
                                  -Wl,--no-warn-symbol-ordering)
  check_cxx_source_compiles("int main() { return 0; }" QUILOP_HAS_LLD)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(QUILOP_HAS_LLD)
    set(quilop_startup_order_active ON)
    add_compile_options(-ffunction-sections)
  else()
    message(STATUS "lld not found: quilop's start-up code is not laid out together (more memory at the main menu)")
  endif()
endif()

# Called on the quilop target once it exists.
function(quilop_startup_order target)
  if(quilop_startup_order_active)
    target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${QUILOP_STARTUP_ORDER_FILE}
                                          -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUILOP_STARTUP_ORDER_FILE})
  endif()
endfunction()
