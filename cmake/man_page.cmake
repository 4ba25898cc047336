# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=... -DVERSION=... -DOUTPUT=... -P man_page.cmake
# PROGRAM's man page made from its manual in docs/ by man_page.py, so that the page and the
# manual say the same: docs/cli.md for quelvane-cli, docs/window.md for the window. The page's
# one-line summary is the manual's first line.
get_filename_component(name "${PROGRAM}" NAME)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
if(name STREQUAL "quelvane-cli")
  set(manual "${root}/docs/cli.md")
elseif(name STREQUAL "quelvane")
  set(manual "${root}/docs/window.md")
else()
  message(FATAL_ERROR "${PROGRAM}: no manual in docs/ to make its man page from")
endif()
execute_process(
  COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/man_page.py" "${manual}" "${OUTPUT}" "${VERSION}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "man_page.py ${manual} failed: ${result}")
endif()
