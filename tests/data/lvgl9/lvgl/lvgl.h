// SPDX-License-Identifier: MIT
/* A stand-in for LVGL 9's lvgl.h, which Debian does not package: the image descriptor's types
 * as LVGL documents them (lv_image_header_t, lv_image_dsc_t, the colour formats and flags),
 * so that the C files the tests make compile with the warnings firmware builds use. */
#ifndef QUELVANE_TEST_LVGL9_H
#define QUELVANE_TEST_LVGL9_H
#include <stdint.h>
#define LV_IMAGE_HEADER_MAGIC (0x19)
typedef enum {
  LV_COLOR_FORMAT_RGB565 = 0x12,
  LV_COLOR_FORMAT_ARGB8565 = 0x13,
  LV_COLOR_FORMAT_RGB565A8 = 0x14,
  LV_COLOR_FORMAT_ARGB1555 = 0x16,
  LV_COLOR_FORMAT_ARGB4444 = 0x17,
  LV_COLOR_FORMAT_RGB565_SWAPPED = 0x1B
} lv_color_format_t;
enum { LV_IMAGE_FLAGS_COMPRESSED = 0x0008 };
typedef struct {
  uint32_t magic : 8;
  uint32_t cf : 8;
  uint32_t flags : 16;
  uint32_t w : 16;
  uint32_t h : 16;
  uint32_t stride : 16;
  uint32_t reserved_2 : 16;
} lv_image_header_t;
typedef struct {
  lv_image_header_t header;
  uint32_t data_size;
  const uint8_t *data;
  const void *reserved;
} lv_image_dsc_t;
/* For the tests' programs: the descriptor's type and its header's fields on one line. */
#define DSC lv_image_dsc_t
#define DUMP_HEADER(d)                                                                          \
  printf("%u %u %u %u %u %u\n", (unsigned)(d).header.magic, (unsigned)(d).header.cf,            \
         (unsigned)(d).header.flags, (unsigned)(d).header.w, (unsigned)(d).header.h,            \
         (unsigned)(d).header.stride)
#endif
