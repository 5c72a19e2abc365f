# norl_add_executables(PATTERN [INSTALL] [PART_OF target]
#                      [COMPILE_OPTIONS options...] [LINK_OPTIONS options...])
#
# One executable per source in the calling directory that matches PATTERN,
# named as the source without its extension and linked to Norl. PART_OF makes
# the named custom target depend on each; INSTALL installs each into the
# binary directory; the options are added to each, privately.
function(norl_add_executables pattern)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INSTALL" "PART_OF" "COMPILE_OPTIONS;LINK_OPTIONS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE Norl)
    if(arg_COMPILE_OPTIONS)
      target_compile_options(${name} PRIVATE ${arg_COMPILE_OPTIONS})
    endif()
    if(arg_LINK_OPTIONS)
      target_link_options(${name} PRIVATE ${arg_LINK_OPTIONS})
    endif()
    if(arg_PART_OF)
      add_dependencies(${arg_PART_OF} ${name})
    endif()
    if(arg_INSTALL)
      install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
