// SPDX-License-Identifier: MIT
/* A program of a library user: converts a small picture, saves it as a BMP file in both header
 * forms, reads it back and prints what it read. Built against an installed libquelvane. */
#include <quelvane/quelvane.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: consumer FOLDER\n");
    return 2;
  }
  qv_context* ctx = qv_context_new();
  if (ctx == NULL) return 1;
  const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  uint16_t words[4];
  const qv_words out = {words, 2, 2, 4, QV_FORMAT_R5G6B5};
  const qv_mode mode = {QV_FORMAT_R5G6B5, QV_DITHER_NONE, 0};
  if (qv_convert(ctx, rgb, 2, 2, 6, QV_RGB, &mode, &out) != QV_OK) {
    fprintf(stderr, "%s\n", qv_context_message(ctx));
    return 1;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/consumer.bmp", argv[1]);
  qv_words back = {0};
  int32_t header = -1;
  if (qv_bmp_save(ctx, path, &out, QV_BMP_COMPATIBLE) != QV_OK ||
      qv_bmp_load(ctx, path, &back, &header) != QV_OK) {
    fprintf(stderr, "%s\n", qv_context_message(ctx));
    return 1;
  }
  printf("libquelvane %s: %s %dx%d header %d words %04X %04X %04X %04X\n", qv_version(),
         qv_format_name(back.format), back.width, back.height, header, back.words[0], back.words[1],
         back.words[2], back.words[3]);
  /* A refused call answers with a status and a message. */
  if (qv_convert(ctx, NULL, 2, 2, 6, QV_RGB, &mode, &out) != QV_ERROR_ARGUMENT ||
      strcmp(qv_context_message(ctx), "qv_convert: pixels is NULL") != 0) {
    fprintf(stderr, "a NULL picture was not refused\n");
    return 1;
  }
  qv_words_free(&back);
  qv_context_free(ctx);
  return 0;
}
