# Writes GlobalNames.h: the attributes that the element reference (docs/elements.md) marks as read
# inherited, which are the names a global variable may have; and the bash completion, which offers
# them. Input: ELEMENTS (the reference), OUTPUT (the header), COMPLETION_IN and COMPLETION (the
# completion's template and the file made from it).
cmake_policy(SET CMP0007 NEW)
file(READ "${ELEMENTS}" text)
# One list entry per line; characters with a meaning of their own in CMake lists are replaced first.
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REPLACE "\\" "/" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(names "")
foreach(line IN LISTS lines)
  # A row of an attribute table: | names | kind | default | read | meaning |
  if(line MATCHES "^\\|([^|]*)\\|[^|]*\\|[^|]*\\|([^|]*)\\|")
    set(attributes "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 MATCHES "inherited")
      string(REGEX MATCHALL "`[a-z0-9_]+`" found "${attributes}")
      foreach(name IN LISTS found)
        string(REPLACE "`" "" name "${name}")
        list(APPEND names "${name}")
      endforeach()
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
# The run itself reads these: the conversion resolution, the unit of bare numbers, the indentation of
# the verbose log, how a PDF is made, how many Ghostscript processes run at once and the factor of
# the outside programs' time limits.
set(all_names ${names} resolution scale indent pdfwriter pdfflate gsworkers timescale)
list(REMOVE_DUPLICATES all_names)
list(SORT all_names)
string(REPLACE ";" " " GLOBAL_NAMES "${all_names}")
file(READ "${COMPLETION_IN}" completion)
string(CONFIGURE "${completion}" completion @ONLY)
file(WRITE "${COMPLETION}" "${completion}")
set(body "")
foreach(name IN LISTS all_names)
  string(APPEND body "    \"${name}\",\n")
endforeach()
set(content "// Made from docs/elements.md by lib/dotra/GlobalNames.cmake; do not edit.\n#pragma once\n\nnamespace dotra_program {\n\n// The names a global variable may have: the attributes that elements read inherited and the\n// run-wide variables, in sorted order.\ninline constexpr const char* kGlobalVariableNames[] = {\n${body}};\n\n}  // namespace dotra_program\n")
file(WRITE "${OUTPUT}" "${content}")
