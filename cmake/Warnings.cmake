# The one place where warnings and sanitizers are set for every target.
# Warnings stop the build only when QUILOP_WERROR is on (the test command and
# CI): a user's build with a newer or older compiler must never fail on one.
function(quilop_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local)
  # GCC 12 warns -Wrestrict inside its own <string> when optimising
  # "text" + std::string (GCC bug 105329, a false positive): quiet only that,
  # only there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(QUILOP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUILOP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
