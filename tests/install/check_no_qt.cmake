# SPDX-License-Identifier: MIT
# Fails when the library or program, or anything it loads at start, is a Qt library: hosts without
# a QApplication must not pay for Qt. Run with -DLIBRARY=<path>.
execute_process(COMMAND ldd ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "libQt[^ \n]*" qt "${out}")
if(qt)
  message(FATAL_ERROR "${LIBRARY} loads Qt: ${qt}")
endif()
