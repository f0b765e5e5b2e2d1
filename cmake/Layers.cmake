# How the compiler keeps the layers (docs/architecture.md, "How the compiler
# keeps the layers").
#
# Every target sees the headers of src/ only through an include view of its
# own: a folder of the build tree, views/<target>/, holding one symbolic link
# per layer (src/<layer>) the target may use. A layer's view holds itself and
# what the layers it uses may use, so an include of a layer above it, or of a
# screen folder from another one, is "No such file" for the compiler.
#
# The outside libraries with a room of their own (SQLite for the storage
# room, OpenSSL for the password record) live in /usr/include, which every
# compile sees. So every other target has, first on its include path, a
# folder of poisoned headers with those names (poisoned/<library>/), each an
# #error that says where the library belongs.

set(QUILOP_VIEWS ${CMAKE_BINARY_DIR}/views)
set(QUILOP_POISONED ${CMAKE_BINARY_DIR}/poisoned)

# Writes the poisoned headers of one outside library: NAME is the word the
# targets use in SEES, MESSAGE ends the #error, ARGN are the headers (as
# they are included, e.g. openssl/evp.h). A header is written only when it
# changes, so configuring again rebuilds nothing.
function(quilop_poison name message)
  foreach(header ${ARGN})
    file(CONFIGURE OUTPUT ${QUILOP_POISONED}/${name}/${header}
      CONTENT "#error \"<${header}> ${message}\"\n" @ONLY)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUILOP_POISONS ${name})
endfunction()

# Makes views/<target>/ hold exactly a link per entry of ARGN: a layer
# ("records") or one folder of a layer ("screens/sales"). Links no longer
# wanted are removed (only links: nothing behind them is touched).
function(quilop_view target)
  set(dir ${QUILOP_VIEWS}/${target})
  file(MAKE_DIRECTORY ${dir})
  set(wanted)
  foreach(entry ${ARGN})
    if(entry MATCHES "/")
      string(REGEX REPLACE "/.*" "" layer "${entry}")
      if(NOT layer IN_LIST ARGN)
        list(APPEND wanted ${entry})
      endif()
    else()
      list(APPEND wanted ${entry})
    endif()
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  foreach(entry ${present})
    if(IS_SYMLINK ${dir}/${entry} AND NOT entry IN_LIST wanted)
      file(REMOVE ${dir}/${entry})
    endif()
  endforeach()
  foreach(entry ${wanted})
    string(REGEX REPLACE "/.*" "" layer "${entry}")
    if(NOT entry STREQUAL layer AND IS_SYMLINK ${dir}/${layer})
      file(REMOVE ${dir}/${layer})
    endif()
    get_filename_component(parent ${dir}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${dir}/${entry})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${entry} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# Gives a target its include view (the layers or layer folders of ARGN, with
# what each may use) and the poisoned headers of every outside library not
# named in SEES.
function(quilop_sees target)
  cmake_parse_arguments(S "" "" "LAYERS;SEES" ${ARGN})
  set(entries)
  foreach(entry ${S_LAYERS})
    string(REGEX REPLACE "/.*" "" layer "${entry}")
    get_property(below GLOBAL PROPERTY QUILOP_SEES_${layer})
    list(REMOVE_ITEM below ${layer})
    list(APPEND entries ${entry} ${below})
  endforeach()
  list(REMOVE_DUPLICATES entries)
  quilop_view(${target} ${entries})
  get_property(poisons GLOBAL PROPERTY QUILOP_POISONS)
  foreach(poison ${poisons})
    if(NOT poison IN_LIST S_SEES)
      target_include_directories(${target} BEFORE PRIVATE ${QUILOP_POISONED}/${poison})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${QUILOP_VIEWS}/${target})
endfunction()

# One line of the layer table: the layer NAME (the folder src/NAME/, the
# library quilop_NAME) and USES, the layers it may use (the ones right below
# it: what they may use comes along). APART: each folder of the layer is on
# its own and sees no other folder of it (the screens). EXCLUDE: sources of
# the folder that are not part of the library (a program's main).
# scripts/check-layers.sh reads these lines too: keep each on one line.
function(quilop_layer name)
  cmake_parse_arguments(L "APART" "" "USES;EXCLUDE" ${ARGN})
  set(sees ${name})
  foreach(used ${L_USES})
    get_property(below GLOBAL PROPERTY QUILOP_SEES_${used})
    if(NOT below)
      message(FATAL_ERROR "layer ${name} uses ${used}, which is not a layer declared above it")
    endif()
    list(APPEND sees ${below})
  endforeach()
  list(REMOVE_DUPLICATES sees)
  set_property(GLOBAL PROPERTY QUILOP_SEES_${name} ${sees})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${excluded})
  endforeach()
  set(target quilop_${name})
  add_library(${target} STATIC)
  foreach(used ${L_USES})
    target_link_libraries(${target} PUBLIC quilop_${used})
  endforeach()
  quilop_warnings(${target})
  if(NOT L_APART)
    target_sources(${target} PRIVATE ${sources})
    quilop_sees(${target} LAYERS ${name})
    return()
  endif()
  # One object library per folder, each with a view of its own folder only.
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src/${name}
    CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*)
  quilop_sees(${target} LAYERS ${name})
  foreach(folder ${folders})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${name}/${folder})
      message(FATAL_ERROR "src/${name}/${folder}: the layer ${name} holds folders only")
    endif()
    set(part ${target}_${folder})
    set(part_sources ${sources})
    list(FILTER part_sources INCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/${name}/${folder}/")
    add_library(${part} OBJECT ${part_sources})
    quilop_warnings(${part})
    quilop_sees(${part} LAYERS ${name}/${folder})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${part}>)
  endforeach()
endfunction()

# A part of a layer (a folder or a file under src/LAYER/) that alone sees an
# outside library: it builds as an object library of its own, with the
# layer's view, without the poisoned headers of SEES, and goes into the
# layer's library; LINKS are linked privately (for a static library: only
# at the final link).
function(quilop_part layer path)
  cmake_parse_arguments(P "" "NAME" "SEES;LINKS" ${ARGN})
  set(target quilop_${layer})
  set(full ${CMAKE_SOURCE_DIR}/src/${layer}/${path})
  get_target_property(sources ${target} SOURCES)
  set(part_sources)
  foreach(source ${sources})
    if(source STREQUAL full OR source MATCHES "^${full}/")
      list(APPEND part_sources ${source})
    endif()
  endforeach()
  if(NOT part_sources)
    message(FATAL_ERROR "src/${layer}/${path} holds no sources of quilop_${layer}")
  endif()
  list(REMOVE_ITEM sources ${part_sources})
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
  set(part ${target}_${P_NAME})
  add_library(${part} OBJECT ${part_sources})
  quilop_warnings(${part})
  target_link_libraries(${part} PRIVATE ${P_LINKS})
  quilop_sees(${part} LAYERS ${layer} SEES ${P_SEES})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${part}>)
  foreach(link ${P_LINKS})
    target_link_libraries(${target} PRIVATE $<LINK_ONLY:${link}>)
  endforeach()
endfunction()

# A program, test or benchmark: it links the layers of USES (and LINKS) and
# sees the headers of those layers and of what they may use.
function(quilop_uses target)
  cmake_parse_arguments(U "" "" "USES;SEES;LINKS" ${ARGN})
  foreach(used ${U_USES})
    target_link_libraries(${target} PRIVATE quilop_${used})
  endforeach()
  target_link_libraries(${target} PRIVATE ${U_LINKS})
  quilop_sees(${target} LAYERS ${U_USES} SEES ${U_SEES})
  quilop_warnings(${target})
endfunction()
