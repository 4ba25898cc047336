# SPDX-License-Identifier: MIT
# quelvane_add_image(TARGET SOURCE PRESET [DITHER MODE] [NAME NAME] [COMPRESS rle|lz4]):
# converts the picture SOURCE at build time with the installed quelvane-cli and --preset
# PRESET, and adds what it writes to TARGET: LVGL's C file (the lvgl* presets) as a source, or
# the header of the tft-espi, adafruit-gfx and gba-bgr555 presets in an include folder of the
# target's own. NAME (default: SOURCE's stem as a C identifier) names the descriptor or array,
# and the file: NAME.c or NAME.h. The file is made again whenever SOURCE or the CLI changes.
function(quelvane_add_image target source preset)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "DITHER;NAME;COMPRESS" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quelvane_add_image: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "quelvane_add_image: ${target} is not a target")
  endif()
  if(NOT EXISTS "${QUELVANE_CLI}")
    message(FATAL_ERROR "quelvane_add_image: the package's quelvane-cli is not installed at ${QUELVANE_CLI}")
  endif()
  if(preset MATCHES "^lvgl")
    set(extension c)
  elseif(preset MATCHES "^(tft-espi|adafruit-gfx|gba-bgr555)$")
    set(extension h)
  else()
    message(FATAL_ERROR "quelvane_add_image: PRESET ${preset} writes no C source; "
                        "use an lvgl preset, tft-espi, adafruit-gfx or gba-bgr555")
  endif()
  get_filename_component(picture "${source}" ABSOLUTE)
  if(NOT arg_NAME)
    get_filename_component(stem "${source}" NAME_WE)
    string(MAKE_C_IDENTIFIER "${stem}" arg_NAME)
  endif()
  set(options --preset ${preset} --name ${arg_NAME} -q)
  if(arg_DITHER)
    list(APPEND options -d ${arg_DITHER})
  endif()
  if(arg_COMPRESS)
    list(APPEND options --compress ${arg_COMPRESS})
  endif()
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/quelvane_images/${target}")
  set(output "${folder}/${arg_NAME}.${extension}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND "${QUELVANE_CLI}" convert ${options} "${picture}" -o "${output}"
    DEPENDS "${picture}" "${QUELVANE_CLI}"
    COMMENT "quelvane: ${source} as ${arg_NAME}.${extension} (${preset})"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
  if(extension STREQUAL "h")
    target_include_directories(${target} PRIVATE "${folder}")
  endif()
endfunction()
