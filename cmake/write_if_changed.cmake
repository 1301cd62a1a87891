# For build-step scripts: writes `text` to `file` unless it holds exactly that already, so an
# unchanged output keeps its time stamp and the steps that depend on it do not run again.
function(hv_write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()
