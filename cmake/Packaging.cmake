# Debian packages: `cpack -G DEB` in a build tree configured with -DCMAKE_INSTALL_PREFIX=/usr makes one
# package per install component. The program's data directory is compiled in from the install prefix,
# so the packages install under that same prefix.
#   engine -> dotra          the dotra, dotra-verify and dotra-stamp programs, libdotra.so.1, the data
#                            directory, the examples
#   dev    -> dotra-dev      headers, libdotra.so and libtalvo_dll.so, pkg-config and CMake files
#   java   -> libtalvo-java  talvo.jar, libtalvo_dll.so.1 (found by the JVM through /usr/lib/jni)
#   relay  -> btbridge       the BtBridge relay, its systemd user unit and autostart entry
#   ledger -> dotra-ledger   the address ledger program
set(CPACK_PACKAGE_NAME dotra)
set(CPACK_PACKAGE_VENDOR "Talvo")
set(CPACK_PACKAGE_CONTACT "Talvo developers <talvo@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it above every package's own description.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_ENGINE_PACKAGE_NAME dotra)
set(CPACK_DEBIAN_ENGINE_PACKAGE_DEPENDS "ghostscript")
# Japanese text prints through the IPA fonts behind Ghostscript's CID fonts; pictures in formats
# Ghostscript does not read are converted by ImageMagick.
set(CPACK_DEBIAN_ENGINE_PACKAGE_RECOMMENDS "fonts-ipafont-mincho, fonts-ipafont-gothic, imagemagick")
set(CPACK_COMPONENT_ENGINE_DESCRIPTION "DOTRA engine: XML page descriptions to PostScript with a dot pattern
 The dotra program, the engine library libdotra.so.1 and the engine's data (page templates, prologs,
 code maps). PDF, PCL and page images are made through Ghostscript. dotra-verify reads printed pages
 back as a pen does; dotra-stamp puts the pattern onto the pages of a PDF made in any other program.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME dotra-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "dotra (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "DOTRA engine and Talvo document API: development files
Headers <dotra/dotra.h> and <talvo/TalvoApi.h>, the link names of libdotra.so and libtalvo_dll.so,
pkg-config files (dotra, talvo) and the CMake package (find_package(dotra)).")

set(CPACK_DEBIAN_JAVA_PACKAGE_NAME libtalvo-java)
set(CPACK_DEBIAN_JAVA_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS "dotra (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_JAVA_DESCRIPTION "Talvo document API for Java
talvo.jar (org.kelm.pratum.quill.talvo.TalvoUtil) with its JNI library libtalvo_dll.so, which the
JVM finds in /usr/lib/jni, and the sample pattern-space description.")
if(TARGET talvo_dll)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS ", libtalvo-java (= ${PROJECT_VERSION})")
endif()

set(CPACK_DEBIAN_RELAY_PACKAGE_NAME btbridge)
set(CPACK_DEBIAN_RELAY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RELAY_PACKAGE_RECOMMENDS "bluez, dbus")
set(CPACK_COMPONENT_RELAY_DESCRIPTION "BtBridge: relay of Bluetooth pens to TCP
Accepts pens streaming over Bluetooth (BlueZ) and copies each connection to a TCP port.")

set(CPACK_DEBIAN_LEDGER_PACKAGE_NAME dotra-ledger)
set(CPACK_DEBIAN_LEDGER_PACKAGE_DEPENDS "dotra (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LEDGER_PACKAGE_SUGGESTS "postgresql")
set(CPACK_COMPONENT_LEDGER_DESCRIPTION "DOTRA address ledger: page addresses given out once
 dotra-ledger gives out page addresses that no other job holds and traces a pen's position back to
 its job, document, page and element; dotra --ledger records what it prints. The ledger is an SQLite
 file, or a PostgreSQL database shared by many machines.")

# What every package gets, whichever component it is made of (a component is a package when it has
# CPACK_DEBIAN_<COMPONENT>_PACKAGE_NAME):
# - its own description: the first line of CPACK_COMPONENT_<COMPONENT>_DESCRIPTION is the package's
#   synopsis (CPack would otherwise put CPACK_PACKAGE_DESCRIPTION_SUMMARY above every package's text);
# - usr/share/doc/<package>/copyright;
# - man pages compressed with gzip -9n (cmake/CompressManPages.cmake, run on the staged files).
get_cmake_property(_dotra_variables VARIABLES)
foreach(_variable IN LISTS _dotra_variables)
  if(_variable MATCHES "^CPACK_DEBIAN_(.+)_PACKAGE_NAME$" AND NOT _variable STREQUAL "CPACK_DEBIAN_PACKAGE_NAME")
    set(_component ${CMAKE_MATCH_1})
    string(TOLOWER ${_component} _component_name)
    if(DEFINED CPACK_COMPONENT_${_component}_DESCRIPTION AND NOT DEFINED CPACK_DEBIAN_${_component}_DESCRIPTION)
      set(CPACK_DEBIAN_${_component}_DESCRIPTION "${CPACK_COMPONENT_${_component}_DESCRIPTION}")
    endif()
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian-copyright
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${_variable}} RENAME copyright COMPONENT ${_component_name})
  endif()
endforeach()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)

include(CPack)
