# Fails when the program imports a DLL that is not part of Windows itself: the installer ships
# tunora.exe and WebView2Loader.dll (loaded at run time, never imported) and nothing else, so a
# library linked as a DLL (zlib1.dll, libstdc++-6.dll, ...) would stop the installed program
# before its first line. Wine brings some of those DLLs along, so the tests under Wine would
# not notice.
#   cmake -DOBJDUMP=<mingw objdump> -DPROGRAM=<exe> -P check_imports.cmake
cmake_policy(SET CMP0057 NEW)   # IN_LIST
set(system_dlls advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 kernel32 msvcrt ntdll ole32
  oleaut32 secur32 shcore shell32 shlwapi user32 userenv uxtheme version winhttp ws2_32)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${PROGRAM} lists no imported DLLs: the check cannot read its headers")
endif()
set(foreign "")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: (.+)\\.[dD][lL][lL] *$" "\\1" name "${import}")
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
    list(APPEND foreign "${name}.dll")
  endif()
endforeach()
if(foreign)
  list(JOIN foreign ", " foreign)
  message(FATAL_ERROR "${PROGRAM} imports ${foreign}, which Windows does not have and the installer "
    "does not ship: link the library statically")
endif()
