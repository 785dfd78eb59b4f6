# Every line the plug-in logs goes through platform/log.h: no source of plugin/
# but the log itself writes to stderr or through GLib's own log.
#   cmake -DPLUGIN_DIR=<plugin folder> -P one_log.cmake
file(GLOB_RECURSE _sources ${PLUGIN_DIR}/*.cpp ${PLUGIN_DIR}/*.h)
list(FILTER _sources EXCLUDE REGEX "/platform/log\\.(cpp|h)$")
set(_found "")
foreach(_file ${_sources})
  file(STRINGS ${_file} _lines REGEX
    "stderr|std::cerr|std::clog|perror\\(|g_(warning|message|critical|printerr|print)\\(")
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    string(APPEND _found "\n  ${_file}: ${_line}")
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "Lines that bypass platform/log.h:${_found}")
endif()
