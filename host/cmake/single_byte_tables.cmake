# Writes the single-byte encodings' tables of code points, one per byte, from the table of the
# Linux decoder's answers (tests/lib/decoding_table.txt: its rows of all 256 bytes in order), so
# that every build decodes these encodings alike, whatever its system's converters say.
# Run with: cmake -DIN=<decoding_table.txt> -DOUT=<file.cpp> -P single_byte_tables.cmake
set(every_byte "")
foreach(b RANGE 255)
  if(b LESS 16)
    string(APPEND every_byte "0")
  endif()
  math(EXPR hex "${b}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 hex)
  string(TOLOWER "${hex}" hex)
  string(APPEND every_byte "${hex}")
endforeach()

file(STRINGS ${IN} lines)
set(entries "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^#\t][^\t]*)\t([0-9a-f]*)\t(.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(bytes "${CMAKE_MATCH_2}")
  set(words "${CMAKE_MATCH_3}")
  if(NOT bytes STREQUAL every_byte)
    continue()   # a multi-byte encoding's text, decoded by the system
  endif()
  string(REGEX MATCHALL "U\\+[0-9A-F]+" points "${words}")
  list(LENGTH points length)
  if(NOT length EQUAL 256)
    message(FATAL_ERROR "${IN}: ${name} decodes 256 bytes to ${length} code points")
  endif()
  set(body "")
  set(column 0)
  foreach(point IN LISTS points)
    string(SUBSTRING "${point}" 2 -1 digits)
    string(LENGTH "${digits}" digit_count)
    if(digit_count GREATER 4)
      message(FATAL_ERROR "${IN}: ${name} maps a byte to ${point}, beyond a single UTF-16 unit")
    endif()
    string(APPEND body "0x${digits},")
    math(EXPR column "${column} + 1")
    if(column EQUAL 12)
      string(APPEND body "\n     ")
      set(column 0)
    endif()
  endforeach()
  string(APPEND entries "    {\"${name}\",\n     {${body}}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no single-byte encoding")
endif()

file(WRITE ${OUT}.new "// Generated from ${IN} by single_byte_tables.cmake.
#include \"lib/single_byte_tables.h\"

namespace tunora {
namespace {

struct NamedTable {
  std::string_view name;
  SingleByteTable table;
};

constexpr NamedTable kTables[] = {
${entries}};

}  // namespace

const SingleByteTable* single_byte_table(std::string_view encoding) {
  for (const NamedTable& entry : kTables)
    if (entry.name == encoding) return &entry.table;
  return nullptr;
}

}  // namespace tunora
")
# Rewritten only when it changed, so that an unchanged table compiles nothing again.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
