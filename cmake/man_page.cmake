# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=... -DDESCRIPTION=... -DVERSION=... -DOUTPUT=... -P man_page.cmake
# A man page from the program's own --help by help2man, so that it says what the program does;
# the --help of each command listed under "Subcommands:" goes into a COMMANDS section.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${result}")
endif()
set(COMMANDS)
if(help MATCHES "\nSubcommands:\n([^\n]+(\n[^\n]+)*)")
  string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" lines "${CMAKE_MATCH_1}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" command)
    list(APPEND COMMANDS "${command}")
  endforeach()
endif()
set(include "${OUTPUT}.h2m")
set(include_option)
if(COMMANDS)
  set(include_option "--include=${include}")
  file(WRITE "${include}" "")
  get_filename_component(name "${PROGRAM}" NAME)
  file(APPEND "${include}" "[COMMANDS]\n")
  foreach(command IN LISTS COMMANDS)
    execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed: ${result}")
    endif()
    # roff: a backslash is written \e; a line may not begin with a dot or an apostrophe.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    file(APPEND "${include}" ".SS ${name} ${command}\n.nf\n${help}.fi\n")
  endforeach()
endif()
execute_process(
  COMMAND help2man --no-info "--name=${DESCRIPTION}" "--version-string=${VERSION}"
          ${include_option} "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM} failed: ${result}")
endif()
