// SPDX-License-Identifier: MIT
/* Prints pixels of the two images the build converted, for install_test.sh to check. */
#include <stdio.h>

#include "flag_gba.h"
#include "lvgl/lvgl.h"

extern const lv_image_dsc_t flag;

int main(void) {
  /* RGB565A8: the words of every pixel, then their alpha bytes. */
  const uint8_t *d = flag.data;
  const unsigned pixels = (unsigned)flag.header.w * flag.header.h;
  printf("lvgl9 %ux%u cf %u words %04X %04X alpha %u %u\n", (unsigned)flag.header.w, (unsigned)flag.header.h,
         (unsigned)flag.header.cf, (unsigned)(d[0] | d[1] << 8), (unsigned)(d[2] | d[3] << 8), (unsigned)d[2 * pixels],
         (unsigned)d[2 * pixels + 1]);
  printf("gba %ux%u words %04X %04X\n", (unsigned)FLAG_GBA_WIDTH, (unsigned)FLAG_GBA_HEIGHT, (unsigned)flag_gba[0],
         (unsigned)flag_gba[1]);
  return 0;
}
