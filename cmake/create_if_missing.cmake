# cmake -DFILE=path -P create_if_missing.cmake
# Creates FILE empty when it does not exist; an existing file is left as it is.
if(NOT FILE)
  message(FATAL_ERROR "create_if_missing.cmake: FILE is not set")
endif()
if(NOT EXISTS "${FILE}")
  file(WRITE "${FILE}" "")
endif()
