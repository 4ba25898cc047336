// SPDX-License-Identifier: MIT
/* A stand-in for LVGL 8's lvgl.h, built for 16-bit colour: lv_img_header_t and lv_img_dsc_t
 * as LVGL documents them; LV_COLOR_16_SWAP comes from the compiler's command line. */
#ifndef QUELVANE_TEST_LVGL8_H
#define QUELVANE_TEST_LVGL8_H
#include <stdint.h>
#define LV_COLOR_DEPTH 16
enum { LV_IMG_CF_TRUE_COLOR = 4, LV_IMG_CF_TRUE_COLOR_ALPHA = 5 };
typedef struct {
  uint32_t cf : 5;
  uint32_t always_zero : 3;
  uint32_t reserved : 2;
  uint32_t w : 11;
  uint32_t h : 11;
} lv_img_header_t;
typedef struct {
  lv_img_header_t header;
  uint32_t data_size;
  const uint8_t *data;
} lv_img_dsc_t;
#define DSC lv_img_dsc_t
#define DUMP_HEADER(d) printf("%u %u %u\n", (unsigned)(d).header.cf, (unsigned)(d).header.w, (unsigned)(d).header.h)
#endif
