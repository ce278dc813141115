# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), restored at configure time into the
# build tree by `dotnet restore` of restore.csproj, checked against the SHA-512 below, never kept
# in the repository. Sets:
#   TUNORA_WEBVIEW2_FOUND        ON when the package is there and its hash matches
#   TUNORA_WEBVIEW2_INCLUDE      the folder of WebView2.h
#   TUNORA_WEBVIEW2_LOADER       the x64 WebView2Loader.dll (shipped beside tunora.exe)
#   TUNORA_WEBVIEW2_TARGET_VERSION  the runtime version the SDK was made for
#   TUNORA_WEBVIEW2_MISSING      why not, in one line, when not found
# A package that is there with another hash stops the configuration: it is not the one pinned.
set(TUNORA_WEBVIEW2_VERSION 1.0.3719.77)
set(TUNORA_WEBVIEW2_SHA512
  0a9abb1068228e208dd258354654d9b99711933ca8fd4494f5c1093123e1e851b83cb8e64c4a49e4d2ae26a434e8e36755501109c4cb7f7d488e3845254ac0a7)

set(TUNORA_WEBVIEW2_PACKAGES ${CMAKE_BINARY_DIR}/webview2-sdk/packages)
set(_wv2_dir ${TUNORA_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${TUNORA_WEBVIEW2_VERSION})
set(_wv2_nupkg ${_wv2_dir}/microsoft.web.webview2.${TUNORA_WEBVIEW2_VERSION}.nupkg)
set(TUNORA_WEBVIEW2_FOUND OFF)
set(TUNORA_WEBVIEW2_MISSING "")
# Off where the configuration runs without a network (the test suites): the package restored
# before is used, none is fetched.
option(TUNORA_WEBVIEW2_RESTORE "Restore the WebView2 SDK with dotnet when it is not in the build tree" ON)

if(NOT EXISTS ${_wv2_nupkg} AND NOT TUNORA_WEBVIEW2_RESTORE)
  set(TUNORA_WEBVIEW2_MISSING "the WebView2 SDK ${TUNORA_WEBVIEW2_VERSION} was not restored (no NuGet source answered before)")
elseif(NOT EXISTS ${_wv2_nupkg})
  find_program(TUNORA_DOTNET dotnet)
  if(NOT TUNORA_DOTNET)
    set(TUNORA_WEBVIEW2_MISSING "no dotnet to restore the WebView2 SDK ${TUNORA_WEBVIEW2_VERSION} with")
  else()
    # The project is copied out of the source tree: restore writes obj/ beside it.
    set(_wv2_project ${CMAKE_BINARY_DIR}/webview2-sdk/project)
    file(MAKE_DIRECTORY ${_wv2_project})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/restore.csproj ${_wv2_project}/restore.csproj COPYONLY)
    execute_process(
      COMMAND ${TUNORA_DOTNET} restore ${_wv2_project}/restore.csproj --packages ${TUNORA_WEBVIEW2_PACKAGES}
              -p:WebView2SdkVersion=${TUNORA_WEBVIEW2_VERSION} --verbosity quiet
      RESULT_VARIABLE _wv2_restored OUTPUT_VARIABLE _wv2_output ERROR_VARIABLE _wv2_output
      TIMEOUT 300)
    if(NOT _wv2_restored EQUAL 0 OR NOT EXISTS ${_wv2_nupkg})
      set(TUNORA_WEBVIEW2_MISSING "no NuGet source answered for the WebView2 SDK ${TUNORA_WEBVIEW2_VERSION}")
    endif()
  endif()
endif()

if(EXISTS ${_wv2_nupkg})
  file(SHA512 ${_wv2_nupkg} _wv2_hash)
  if(NOT _wv2_hash STREQUAL TUNORA_WEBVIEW2_SHA512)
    message(FATAL_ERROR "The WebView2 SDK package ${_wv2_nupkg} has the SHA-512 ${_wv2_hash}, "
      "not the pinned ${TUNORA_WEBVIEW2_SHA512}: remove ${TUNORA_WEBVIEW2_PACKAGES} and configure again")
  endif()
  set(TUNORA_WEBVIEW2_FOUND ON)
  set(TUNORA_WEBVIEW2_INCLUDE ${_wv2_dir}/build/native/include)
  set(TUNORA_WEBVIEW2_LOADER ${_wv2_dir}/build/native/x64/WebView2Loader.dll)
  file(STRINGS ${TUNORA_WEBVIEW2_INCLUDE}/WebView2EnvironmentOptions.h _wv2_target
    REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
  string(REGEX MATCH "[0-9]+\\.[0-9.]+" TUNORA_WEBVIEW2_TARGET_VERSION "${_wv2_target}")
endif()
# For scripts: why the backend is not built, empty when it is.
set(TUNORA_WEBVIEW2_MISSING_TEXT "${TUNORA_WEBVIEW2_MISSING}" CACHE INTERNAL "")
