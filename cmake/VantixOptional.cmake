# SPDX-License-Identifier: MIT
# One line per optional part that this configuration does not build, and why. With
# VANTIX_REQUIRE_ALL (set by the CI presets) a missing part fails the configuration instead, so
# no promised part and its tests vanish unseen.
function(vantix_not_built part reason)
  if(VANTIX_REQUIRE_ALL)
    message(FATAL_ERROR "Vantix: ${part} cannot be built: ${reason} (VANTIX_REQUIRE_ALL is ON)")
  endif()
  message(STATUS "Vantix: not building ${part}: ${reason}")
endfunction()
