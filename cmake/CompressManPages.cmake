# Run by CPack on the staged files of every package before it is made: man pages go into packages
# compressed, as Debian has them (gzip -9n: no name or time stamp, so the package is reproducible).
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_page IN LISTS _files)
  if(_page MATCHES "/share/man/man[^/]*/[^/]+$" AND NOT _page MATCHES "\\.gz$" AND NOT IS_SYMLINK "${_page}")
    execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "gzip of ${_page} failed: ${_result}")
    endif()
  endif()
endforeach()
