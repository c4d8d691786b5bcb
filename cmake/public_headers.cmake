# What each library of src/ lets its dependants include. Files stay where they
# are and include lines keep their "<folder>/<header>" form; the include
# directories are views in the build tree made of symbolic links, so that a
# change to a header rebuilds whatever includes it.
#
# dorv_public_headers(<target> <header>...)
#   Dependants of <target> see only the headers listed (relative to the
#   current source directory), as "<folder>/<header>" where <folder> is that
#   directory below src/ (or, for the simulator's libraries, below the
#   repository's root: "sim/server"). The library itself sees every header of
#   its own folder, and nothing of another library but what that one lists.
function(dorv_public_headers target)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(folder MATCHES "^\\.\\.")
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT folder MATCHES "^sim(/|$)")
      set(folder "")
    endif()
  endif()
  if(folder STREQUAL "")
    message(FATAL_ERROR "dorv_public_headers(${target}): ${CMAKE_CURRENT_SOURCE_DIR} is not a folder of src/ or sim/")
  endif()

  # Made anew at every configure, so that a header taken off the list is gone.
  set(public_dir "${PROJECT_BINARY_DIR}/include/public/${target}")
  file(REMOVE_RECURSE "${public_dir}")
  foreach(header IN LISTS ARGN)
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "dorv_public_headers(${target}): no header ${source}")
    endif()
    set(link "${public_dir}/${folder}/${header}")
    get_filename_component(link_dir "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${link_dir}")
    file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY "${public_dir}")

  set(includes "${ARGN}")
  list(TRANSFORM includes PREPEND "${folder}/")
  set_target_properties(${target} PROPERTIES DORV_PUBLIC_INCLUDE_DIR "${public_dir}"
    DORV_INCLUDES "${includes}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${public_dir}")
    return()
  endif()

  # The whole folder, for the library and for what dorv_private_headers
  # lets in; first, so that its own headers are always found through it.
  set(private_dir "${PROJECT_BINARY_DIR}/include/private/${target}")
  file(REMOVE_RECURSE "${private_dir}")
  get_filename_component(link_dir "${private_dir}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_dir}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${private_dir}/${folder}" SYMBOLIC)
  target_include_directories(${target} BEFORE PRIVATE "${private_dir}")
  target_include_directories(${target} PUBLIC "${public_dir}")
  set_target_properties(${target} PROPERTIES DORV_PRIVATE_INCLUDE_DIR "${private_dir}")
endfunction()

# dorv_private_headers(<target> <library>)
#   Lets <target> include every header of <library>'s folder: for the tests
#   beside a library, and for the simulator, fake service, benchmarks and
#   fuzzers that work with a library's insides.
function(dorv_private_headers target library)
  get_target_property(private_dir ${library} DORV_PRIVATE_INCLUDE_DIR)
  if(NOT private_dir)
    message(FATAL_ERROR "dorv_private_headers(${target} ${library}): ${library} has no "
      "dorv_public_headers()")
  endif()
  target_include_directories(${target} BEFORE PRIVATE "${private_dir}")
endfunction()

# dorv_check_include_views()
#   Called once all targets are there: fails the configure when a library of
#   src/ has no dorv_public_headers(), or when any target puts src/ itself on
#   an include path, which would let every header of every library through.
function(dorv_check_include_views)
  cmake_path(SET src NORMALIZE "${PROJECT_SOURCE_DIR}/src")
  set(directories "${PROJECT_SOURCE_DIR}")
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    cmake_path(IS_PREFIX src "${directory}" NORMALIZE in_src)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(public_dir ${target} DORV_PUBLIC_INCLUDE_DIR)
      if(in_src AND type MATCHES "_LIBRARY$" AND NOT public_dir)
        message(FATAL_ERROR "${target} (${directory}): a library of src/ names its public "
          "headers with dorv_public_headers() (cmake/public_headers.cmake)")
      endif()
      foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(include_dirs ${target} ${property})
        foreach(include_dir IN LISTS include_dirs)
          if(include_dir MATCHES "^\\$<")
            continue()
          endif()
          cmake_path(SET include_dir NORMALIZE "${include_dir}/")
          if(include_dir STREQUAL "${src}/")
            message(FATAL_ERROR "${target} (${directory}): has ${include_dir} in ${property}; "
              "it gets a library's headers through dorv_public_headers() and "
              "dorv_private_headers() (cmake/public_headers.cmake)")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endwhile()
endfunction()
