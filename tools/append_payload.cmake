# Appends the show's payload to its freshly linked executable:
#   cmake -DEXE=... -DPICTURE=... -DMODULE=... -P append_payload.cmake
# Runs after every link, so the executable never carries the payload twice.
foreach(part PICTURE MODULE)
  file(SIZE ${${part}} size)
  if(part STREQUAL PICTURE AND NOT size EQUAL 64000)
    message(FATAL_ERROR "the picture is ${size} bytes, not 64000")
  endif()
  if(part STREQUAL MODULE AND NOT size EQUAL 46332)
    message(FATAL_ERROR "the module is ${size} bytes, not 46332")
  endif()
endforeach()
execute_process(COMMAND sh -c "cat \"$0\" \"$1\" >> \"$2\"" ${PICTURE} ${MODULE} ${EXE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not append the payload to ${EXE}")
endif()
