# The layers of src/ are the folders, and the arrows between them are the
# links of their targets: nothing else states them. What a target lets a
# dependant include is its DORV_INCLUDES property, "<folder>/<header>" or a
# whole "<folder>", set by dorv_public_headers() or by hand.
#
# dorv_write_layers(<file>)
#   Called once all targets are there: writes, for each folder of src/, one
#   line "<folder> code <include>..." with what its targets link, and one
#   "<folder> test <include>..." with what its tests (the targets named
#   *_test) link besides. tests/layers/check_layers.sh holds the #include
#   lines of src/ to it.
function(dorv_write_layers file)
  set(content "# Written by cmake/layers.cmake from the links of the targets; do not edit.\n")
  file(GLOB folders LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/src"
    "${PROJECT_SOURCE_DIR}/src/*")
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${folder}")
      continue()
    endif()
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}/src/${folder}"
      PROPERTY BUILDSYSTEM_TARGETS)
    set(code "")
    set(test "")
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(links ${target} LINK_LIBRARIES)
      endif()
      foreach(link IN LISTS links)
        if(NOT TARGET "${link}")
          continue()
        endif()
        get_target_property(includes ${link} DORV_INCLUDES)
        if(NOT includes)
          continue()  # a library from outside, e.g. CLI11 or libcurl
        endif()
        if(target MATCHES "_test$")
          list(APPEND test ${includes})
        else()
          list(APPEND code ${includes})
        endif()
      endforeach()
    endforeach()
    list(FILTER code EXCLUDE REGEX "^${folder}/")  # its own folder is always there
    list(FILTER test EXCLUDE REGEX "^${folder}/")
    list(REMOVE_DUPLICATES code)
    list(REMOVE_DUPLICATES test)
    if(code)
      list(REMOVE_ITEM test ${code})
    endif()
    list(JOIN code " " code)
    list(JOIN test " " test)
    string(APPEND content "${folder} code ${code}\n${folder} test ${test}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${content}" @ONLY)
endfunction()
