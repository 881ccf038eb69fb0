# Installs every man page of the tree into share/man/man<section>: a file one or two folders down,
# named <name>.<section>, whose text starts with a .TH line, outside test/ and the build trees. A page
# in relay/ belongs to the relay's package, every other one to the engine's.
file(GLOB _dotra_man_candidates LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/*/*.[1-8] ${PROJECT_SOURCE_DIR}/*/*/*.[1-8])
set(DOTRA_MAN_PAGES "")
foreach(page IN LISTS _dotra_man_candidates)
  if(page MATCHES "^(build[^/]*|test|\\.git|demo)/")
    continue()
  endif()
  file(REAL_PATH ${PROJECT_SOURCE_DIR}/${page} _dotra_page_path)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${_dotra_page_path}" _dotra_in_build)
  if(_dotra_in_build)
    continue()
  endif()
  file(STRINGS ${_dotra_page_path} _dotra_th REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT _dotra_th)
    continue()
  endif()
  string(REGEX MATCH "[1-8]$" _dotra_section "${page}")
  if(page MATCHES "^relay/")
    set(_dotra_component relay)
  else()
    set(_dotra_component engine)
  endif()
  install(FILES ${_dotra_page_path} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_dotra_section}
    COMPONENT ${_dotra_component})
  list(APPEND DOTRA_MAN_PAGES ${page})
endforeach()
# Listed for the man page test.
string(REPLACE ";" "\n" _dotra_man_list "${DOTRA_MAN_PAGES}")
file(WRITE ${PROJECT_BINARY_DIR}/man-pages.txt "${_dotra_man_list}\n")
