# The updater's settings of a build, shared by the Linux build (host/CMakeLists.txt) and the
# Windows build (host/windows/CMakeLists.txt): the same cache options in both, turned into the
# same generated header, update_settings.h, which config/app_config.cpp includes.
#
# Cache options: TUNORA_UPDATE_ENDPOINTS (manifest addresses tried in order; every one must be
# https, or the program does not start), TUNORA_UPDATE_PUBKEY (the minisign public key update
# packages must be signed with) and TUNORA_BUILD_TIME (seconds since the epoch).

set(TUNORA_UPDATE_ENDPOINTS "https://updates.tunora.app/wavefold/latest.json" CACHE STRING
  "Update manifest addresses, a ;-separated list tried in order")
# The default key is a placeholder whose secret half no longer exists: nothing can be signed for
# it, so a build that keeps it never takes an update. Whoever signs releases makes a key pair and
# sets its public half here.
set(TUNORA_UNUSABLE_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTg5QTBBMzUzQjhGMkRDRApSV1ROTFk4N05RcWFtTFpwVFB4NElQMDQyTXJkZGxXQnMyZ3g2c3lIbkk5ZXN2dmRhbjlLM3NQOAo=")
set(TUNORA_UPDATE_PUBKEY "${TUNORA_UNUSABLE_UPDATE_PUBKEY}"
  CACHE STRING "Update signing public key (base64 of the two-line minisign public-key file)")
if(TUNORA_UPDATE_PUBKEY STREQUAL TUNORA_UNUSABLE_UPDATE_PUBKEY)
  message(WARNING "TUNORA_UPDATE_PUBKEY is left at its default, a key whose secret half no longer "
    "exists: this build will refuse every update. Make a key pair (minisign -G) and configure its "
    "public half with -DTUNORA_UPDATE_PUBKEY=\"$(base64 -w0 key.pub)\" (see README).")
endif()

# Writes <out_dir>/update_settings.h from the options above; texts that would break the C++
# literal are refused here.
function(tunora_write_update_settings out_dir)
  set(TUNORA_UPDATE_ENDPOINTS_LIST "")
  foreach(endpoint IN LISTS TUNORA_UPDATE_ENDPOINTS)
    if(endpoint MATCHES "[\"\\\n]")
      message(FATAL_ERROR "TUNORA_UPDATE_ENDPOINTS: quotes, backslashes and line breaks are not allowed: ${endpoint}")
    endif()
    string(APPEND TUNORA_UPDATE_ENDPOINTS_LIST "\"${endpoint}\", ")
  endforeach()
  if(NOT TUNORA_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/=]*$")
    message(FATAL_ERROR "TUNORA_UPDATE_PUBKEY must be base64 text")
  endif()
  # The build's time, which a signed update without a version must not predate: SOURCE_DATE_EPOCH
  # when set (reproducible builds), else the time of the sources' last commit, else now. Settable
  # with -DTUNORA_BUILD_TIME=SECONDS.
  if(NOT DEFINED TUNORA_BUILD_TIME OR TUNORA_BUILD_TIME STREQUAL "")
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      set(TUNORA_BUILD_TIME "$ENV{SOURCE_DATE_EPOCH}")
    else()
      execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR}
        OUTPUT_VARIABLE TUNORA_BUILD_TIME OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
      if(git_failed OR TUNORA_BUILD_TIME STREQUAL "")
        string(TIMESTAMP TUNORA_BUILD_TIME "%s" UTC)
      endif()
    endif()
  endif()
  if(NOT TUNORA_BUILD_TIME MATCHES "^[0-9]+$")
    message(FATAL_ERROR "TUNORA_BUILD_TIME must be seconds since the epoch: ${TUNORA_BUILD_TIME}")
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../config/update_settings.h.in ${out_dir}/update_settings.h @ONLY)
endfunction()
