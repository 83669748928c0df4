# Turns a catalogue of translations (a .po file) into the rows of a C++
# table, at build time and with nothing but CMake:
#   cmake -DPO=po/de.po -DOUT=catalogue_de.inc -P cmake/po-table.cmake
# Each translated entry becomes {"msgid", "msgstr"}, its strings copied as
# the .po file writes them: they are C string literals, which C++ reads to
# the same bytes, and the pieces of a string written over several lines
# are joined by the compiler. Left out, as msgfmt leaves them out of a .mo:
# the header (the empty msgid), fuzzy entries, obsolete ones (#~) and
# untranslated ones. What the program does not use (contexts, plural
# forms) and any line that is no part of a .po file stops the build, so
# that nothing but string literals reaches the table.
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED PO OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DPO=FILE.po -DOUT=FILE.inc -P po-table.cmake")
endif()

file(READ "${PO}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()

# A quoted string of the .po: no raw quote or backslash inside, but escaped.
set(quoted "\"([^\"\\\\]|\\\\.)*\"")

set(rows "")
set(number 0)
set(id "")
set(str "")
set(field "")
set(fuzzy FALSE)

# Ends the entry at hand: a row when it is translated and not fuzzy.
macro(end_entry)
  # The parts are "…" "…": the entry is empty when all of them are.
  string(REGEX REPLACE "\"\" ?" "" id_left "${id}")
  string(REGEX REPLACE "\"\" ?" "" str_left "${str}")
  if(NOT id_left STREQUAL "" AND NOT str_left STREQUAL "" AND NOT fuzzy)
    string(APPEND rows "    {${id}, ${str}},\n")
  endif()
  set(id "")
  set(str "")
  set(field "")
  set(fuzzy FALSE)
endmacro()

while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${text}" ${next} -1 text)
  math(EXPR number "${number} + 1")
  string(STRIP "${line}" line)

  if(line STREQUAL "")
    end_entry()
  elseif(line MATCHES "^#~")
    # Obsolete: kept by msgmerge for the translator, never compiled.
    set(field obsolete)
  elseif(line MATCHES "^#,")
    if(line MATCHES "[ ,]fuzzy(,|$| )")
      set(fuzzy TRUE)
    endif()
  elseif(line MATCHES "^#")
    # A comment, a reference or a previous msgid.
  elseif(field STREQUAL "obsolete")
    message(FATAL_ERROR "${PO}:${number}: an obsolete entry goes on in a line without #~")
  elseif(line MATCHES "^msgid (${quoted})$")
    if(NOT id STREQUAL "" OR NOT str STREQUAL "")
      end_entry()
    endif()
    set(id "${CMAKE_MATCH_1}")
    set(field id)
  elseif(line MATCHES "^msgstr (${quoted})$")
    if(NOT field STREQUAL "id")
      message(FATAL_ERROR "${PO}:${number}: msgstr without its msgid")
    endif()
    set(str "${CMAKE_MATCH_1}")
    set(field str)
  elseif(line MATCHES "^(${quoted})$")
    if(field STREQUAL "id")
      string(APPEND id " ${CMAKE_MATCH_1}")
    elseif(field STREQUAL "str")
      string(APPEND str " ${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${PO}:${number}: a string that belongs to no msgid or msgstr")
    endif()
  else()
    message(FATAL_ERROR "${PO}:${number}: not a line this program's catalogues hold: ${line}")
  endif()
endwhile()
end_entry()

file(WRITE "${OUT}" "// Made by cmake/po-table.cmake from ${PO}: do not edit.\n${rows}")
