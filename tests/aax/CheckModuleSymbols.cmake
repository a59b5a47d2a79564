# Checks a built AAX module: the dynamic symbol table defines exactly the seven ACF entry
# points, and the full symbol table shows that the module carries the given pieces of code.
# Usage: cmake -DNM=<nm> -DMODULE=<file> [-DCARRIES=<text;text...>] -P CheckModuleSymbols.cmake
set(expected
  ACFCanUnloadNow ACFGetClassFactory ACFGetSDKVersion ACFRegisterComponent ACFRegisterPlugin
  ACFShutdown ACFStartup)

if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "module not found: ${MODULE}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm -D failed (${status}): ${errors}")
endif()

# Each line is "<address> <type> <name>"; keep the names.
string(REPLACE "\n" ";" lines "${dynamic}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  found:    ${exported}")
endif()
message(STATUS "exports exactly: ${exported}")

if(CARRIES)
  execute_process(COMMAND "${NM}" -C "${MODULE}" OUTPUT_VARIABLE all RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm -C failed (${status})")
  endif()
  foreach(text IN LISTS CARRIES)
    string(FIND "${all}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the module does not carry ${text}")
    endif()
    message(STATUS "carries ${text}")
  endforeach()
endif()
