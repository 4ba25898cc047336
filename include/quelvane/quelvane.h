// SPDX-License-Identifier: MIT
/* libquelvane: true-colour pixels reduced to 16-bit words of five layouts with a choice of
 * dithering, the 16-bit BMP file in its two header forms, and the raw and C-array exports that
 * panels and firmware take. The results equal those of the quelvane window and quelvane-cli
 * word for word.
 *
 * Every call that can fail returns a qv_status and, when given a context, leaves a message in
 * it that says what failed and why. The library keeps no global state: calls on separate
 * contexts and separate buffers may run on any number of threads at once. Bad input, null
 * pointers included, is answered with an error, never with a crash. */
#ifndef QUELVANE_QUELVANE_H
#define QUELVANE_QUELVANE_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header, for the preprocessor; qv_version() says the library's. */
#define QV_VERSION_MAJOR 0
#define QV_VERSION_MINOR 1
#define QV_VERSION_PATCH 0

#if defined(__GNUC__)
#define QV_API __attribute__((visibility("default")))
#else
#define QV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qv_status {
  QV_OK = 0,
  QV_ERROR_ARGUMENT = 1,  /* a null pointer, or a size, stride or code out of range */
  QV_ERROR_TOO_LARGE = 2, /* more than 2 GiB of pixels in one picture */
  QV_ERROR_NO_MEMORY = 3,
  QV_ERROR_FILE = 4,      /* a file could not be opened, read or written */
  QV_ERROR_BAD_BMP = 5,   /* not a 16-bit BMP file of one of the layouts, or cut short */
  QV_ERROR_INTERNAL = 6
} qv_status;

/* The 16-bit layouts, by the codes the window's list and the command line use. */
typedef enum qv_format {
  QV_FORMAT_X1R5G5B5 = 0,
  QV_FORMAT_R5G6B5 = 1,
  QV_FORMAT_R6G5B5 = 2,
  QV_FORMAT_R5G5B6 = 3,
  QV_FORMAT_X4R4G4B4 = 4
} qv_format;

/* The conversion modes: the window's three dithering modes by the same codes, then the
 * further ones. Later versions add modes under the next codes; qv_dither_count() says how
 * many this library knows. */
typedef enum qv_dither {
  QV_DITHER_NONE = 0,
  QV_DITHER_ORDERED = 1,        /* 8 x 8 ordered */
  QV_DITHER_DIFFUSION = 2,      /* the simplified error diffusion */
  QV_DITHER_NEAREST = 3,        /* no dither, each channel to its nearest level */
  QV_DITHER_ORDERED_EXACT = 4,  /* 8 x 8 Bayer within a level's step: exact colours stay */
  QV_DITHER_BLUE_NOISE = 5,     /* the same with a 64 x 64 blue-noise matrix */
  QV_DITHER_FLOYD_STEINBERG = 6,           /* four neighbours, signed errors */
  QV_DITHER_FLOYD_STEINBERG_SERPENTINE = 7, /* the same, every other row right to left */
  QV_DITHER_STUCKI_LUMA = 8 /* Stucki's kernel, serpentine, the colour of least luminance error */
} qv_dither;

/* What quelvane-cli and the Python module convert to when not told: X1R5G5B5 without
 * dithering. Both are code 0, so a zeroed qv_mode or qv_layout_options means them. */
enum { QV_DEFAULT_LAYOUT = QV_FORMAT_X1R5G5B5, QV_DEFAULT_DITHER = QV_DITHER_NONE };

/* How a conversion reduces pixels. `flags` is 0: it is kept for variants of a mode that later
 * versions add, which a library that does not know them refuses. */
typedef struct qv_mode {
  int32_t format; /* a qv_format */
  int32_t dither; /* a qv_dither */
  uint32_t flags;
} qv_mode;

/* The order of the bytes of a source pixel: three, or four with alpha (unpremultiplied, 255
 * opaque) or an unused byte (X). QV_ARGB is a 32-bit 0xAARRGGBB word in the machine's byte
 * order, as Qt's QImage::Format_ARGB32 and Cairo's ARGB32 hold it: BGRA in memory on
 * little-endian machines, ARGB on big-endian ones. Parameters that take one of these named
 * values are plain int32_t, so that any value a caller passes is defined and checked. */
typedef enum qv_channels {
  QV_RGB = 0,
  QV_BGR = 1,
  QV_RGBA = 2,
  QV_BGRA = 3,
  QV_RGBX = 4,
  QV_BGRX = 5,
  QV_ARGB = 6,
  /* Added to the order of a call that reads pixels: the buffer's first row is the picture's
   * bottom row, as in a BMP file or an OpenGL read-back; rows still lie `stride` bytes apart. */
  QV_PIXELS_BOTTOM_UP = 0x100
} qv_channels;

/* A picture of 16-bit words: row 0 is the top row, rows `stride` bytes apart (even, at least
 * 2 * width). Words hold their layout's fields as numbers, in the machine's byte order. */
typedef struct qv_words {
  uint16_t* words;
  int32_t width;
  int32_t height;
  size_t stride;
  int32_t format; /* a qv_format */
} qv_words;

/* The header of a 16-bit BMP file: the window's (a 56-byte block for the layouts with masks),
 * or the 40-byte header that other readers take, the masks after it. Both hold the same words. */
typedef enum qv_bmp_header { QV_BMP_WINDOW = 0, QV_BMP_COMPATIBLE = 1 } qv_bmp_header;

typedef enum qv_rows { QV_ROWS_TOP_DOWN = 0, QV_ROWS_BOTTOM_UP = 1 } qv_rows;
typedef enum qv_byte_order { QV_LITTLE_ENDIAN = 0, QV_BIG_ENDIAN = 1 } qv_byte_order;

/* What a C header holds. `name` is the array's name: a C identifier that is not reserved, not
 * a keyword of C or C++, not main, and clashes with nothing of <stdint.h>; the header's macros
 * NAME_WIDTH and NAME_HEIGHT are made from it as quelvane-cli makes them. With `bytes` other than 0 the array holds uint8_t bytes
 * in `byte_order`; otherwise uint16_t words, byte-swapped for QV_BIG_ENDIAN so that the memory
 * of a little-endian target holds them big-endian. `dither` is named in the header's comment. */
typedef struct qv_c_options {
  const char* name;
  int32_t rows;       /* a qv_rows */
  int32_t byte_order; /* a qv_byte_order */
  int32_t bytes;
  int32_t dither;
} qv_c_options;

/* A context holds the message of the last call made with it. NULL when out of memory. */
typedef struct qv_context qv_context;
QV_API qv_context* qv_context_new(void);
QV_API void qv_context_free(qv_context* ctx);
/* The last call's message, "" after a success; valid until the next call with `ctx`. */
QV_API const char* qv_context_message(const qv_context* ctx);
/* The system's error number (errno) of the last call's QV_ERROR_FILE, 0 after any other outcome. */
QV_API int qv_context_errno(const qv_context* ctx);

/* A fixed text for a status, such as "bad argument". */
QV_API const char* qv_strerror(qv_status status);
/* The library's version, such as "0.1.0", and as major * 10000 + minor * 100 + patch. */
QV_API const char* qv_version(void);
QV_API int32_t qv_version_number(void);

/* The layouts and dithering modes this library knows, and their names ("R5G6B5", "ordered"):
 * NULL for a code out of range. qv_format_from_name and qv_dither_from_name take a name in
 * any case, or its code as decimal text; qv_format_from_name also the aliases quelvane-cli
 * takes for the five ("RGB565"). */
QV_API int32_t qv_format_count(void);
QV_API const char* qv_format_name(int32_t format);
QV_API qv_status qv_format_from_name(qv_context* ctx, const char* name, int32_t* format);
QV_API int32_t qv_dither_count(void);
QV_API const char* qv_dither_name(int32_t dither);
QV_API qv_status qv_dither_from_name(qv_context* ctx, const char* name, int32_t* dither);

/* Every layout the library writes: the five qv_format layouts under the same codes, then the
 * blue-first B5G6R5, X1B5G5R5, X4B4G4R4 and the alpha layouts A1R5G5B5, A4R4G4B4, RGB565A8
 * (all words, then one alpha byte a pixel) and ARGB8565 (each word, then its alpha byte), with
 * the names and aliases quelvane-cli's -f takes ("BGR565", "ARGB1555", ...). NULL or 0 for a
 * code out of range; qv_layout_from_name takes a name or alias in any case. */
QV_API int32_t qv_layout_count(void);
QV_API const char* qv_layout_name(int32_t layout);
QV_API qv_status qv_layout_from_name(qv_context* ctx, const char* name, int32_t* layout);
/* 2, or 3 for the layouts with an alpha byte. */
QV_API int32_t qv_layout_bytes_per_pixel(int32_t layout);

/* How qv_convert_layout writes. Opaque layouts take the pixels laid over `background_rgb`
 * (0xRRGGBB), as quelvane-cli lays them over --background. With `use_key` other than 0
 * (opaque layouts only), pixels of alpha under 128 become exactly the word of `key_rgb`
 * (0xRRGGBB), and no other pixel takes that word: it gets the nearest other one. */
typedef struct qv_layout_options {
  int32_t layout;     /* a code below qv_layout_count() */
  int32_t dither;     /* a qv_dither */
  int32_t byte_order; /* a qv_byte_order, of each word */
  int32_t use_key;
  uint32_t key_rgb;
  uint32_t background_rgb;
} qv_layout_options;

/* Converts width x height pixels (any qv_channels, row 0 the top row unless
 * QV_PIXELS_BOTTOM_UP, rows `stride` bytes apart) to the bytes the target takes: top row first, no padding,
 * qv_layout_bytes_per_pixel bytes a pixel, as quelvane-cli's --emit raw writes them. Colours
 * dither as in qv_convert; alpha is reduced with the same mode. A buffer that qv_free
 * releases. */
QV_API qv_status qv_convert_layout(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height,
                                   size_t stride, int32_t channels, const qv_layout_options* options,
                                   uint8_t** data, size_t* size);

/* LVGL's image forms, as quelvane-cli --framework lvgl9 or lvgl8 writes them: the C file that
 * defines the image descriptor (lv_image_dsc_t, LVGL 8's lv_img_dsc_t) `name` and its data, or
 * the .bin image file; LVGL 9's may be compressed with LVGL's RLE or LZ4 blocks. */
typedef enum qv_lvgl_form { QV_LVGL_C = 0, QV_LVGL_BIN = 1 } qv_lvgl_form;
typedef enum qv_compress { QV_COMPRESS_NONE = 0, QV_COMPRESS_RLE = 1, QV_COMPRESS_LZ4 = 2 } qv_compress;
typedef struct qv_lvgl_options {
  int32_t version;  /* 9 or 8 */
  int32_t form;     /* a qv_lvgl_form */
  int32_t compress; /* a qv_compress */
  const char* name; /* C files: a C identifier, as qv_export_c's names */
} qv_lvgl_options;

/* Converts as qv_convert_layout does and writes the image in LVGL's form: the layout and byte
 * order pick LVGL's colour format (LVGL 9: R5G6B5 le RGB565, be RGB565_SWAPPED; RGB565A8,
 * ARGB8565, A1R5G5B5 as ARGB1555 and A4R4G4B4 as ARGB4444, le; LVGL 8: R5G6B5 and ARGB8565,
 * le or be for LV_COLOR_16_SWAP). A layout LVGL has no format for, or a picture beyond the
 * header's fields, is QV_ERROR_ARGUMENT. A buffer that qv_free releases. */
QV_API qv_status qv_export_lvgl(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height,
                                size_t stride, int32_t channels, const qv_layout_options* layout,
                                const qv_lvgl_options* lvgl, uint8_t** data, size_t* size);

/* Who takes a C header's array, as quelvane-cli's --emit c, arduino and gba write it: any C
 * compiler; an Arduino sketch (the array in flash through PROGMEM, for TFT_eSPI's pushImage,
 * Adafruit GFX's drawRGBBitmap, LovyanGFX); the GBA's toolchain (the array aligned to 4 bytes). */
typedef enum qv_c_target { QV_C_PLAIN = 0, QV_C_ARDUINO = 1, QV_C_GBA = 2 } qv_c_target;

/* Converts as qv_convert_layout does and writes the C header that quelvane-cli's --emit c,
 * arduino or gba writes for `target` (a qv_c_target), for any layout of 2 bytes a pixel (the
 * others are QV_ERROR_ARGUMENT): `c` as for qv_export_c, its `dither` named in the comment (give
 * layout->dither), `bytes` for QV_C_PLAIN only. A text that qv_free releases; `size` counts it
 * without the NUL that ends it. */
QV_API qv_status qv_export_c_layout(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height,
                                    size_t stride, int32_t channels, const qv_layout_options* layout,
                                    const qv_c_options* c, int32_t target, char** text, size_t* size);

/* The `size` bytes of width x height pixels of `layout` as qv_convert_layout writes them (top
 * row first, each word in `byte_order`) widened back to 8 bits a channel as qv_widen widens the
 * five, each field's top bits repeated: 3 or 4 bytes a pixel in `channels` order (QV_RGB,
 * QV_BGR, QV_RGBA or QV_BGRA), rows `stride` bytes apart, alpha the layout's own (a 1-bit alpha
 * 0 or 255, 4 bits repeated as the colours' are, 255 for the opaque layouts). */
QV_API qv_status qv_widen_layout(qv_context* ctx, const uint8_t* data, size_t size, int32_t width, int32_t height,
                                 int32_t layout, int32_t byte_order, uint8_t* pixels, size_t stride,
                                 int32_t channels);

/* The presets of quelvane-cli convert --preset: a target's layout, byte order, output form
 * ("c", "raw", "arduino" or "gba") and LVGL version (9, 8, or 0 for none), with what takes the
 * output and the call that shows it (NAME standing for the image's name). */
typedef struct qv_preset {
  const char* name;
  int32_t layout;
  int32_t byte_order;
  const char* form;
  int32_t lvgl_version;
  const char* target;
  const char* call;
} qv_preset;
QV_API int32_t qv_preset_count(void);
/* NULL for an index out of range; the presets live as long as the library. */
QV_API const qv_preset* qv_preset_at(int32_t index);
QV_API qv_status qv_preset_from_name(qv_context* ctx, const char* name, const qv_preset** preset);

/* Converts width x height pixels of any qv_channels, row 0 the top row unless
 * QV_PIXELS_BOTTOM_UP, rows `stride` bytes apart, to words of `mode` in `out` (whose format
 * must equal mode->format). Pixels with alpha are laid over black, as quelvane-cli lays them
 * without --background; qv_convert_layout takes another background. The words equal
 * those the window makes of the same picture: ordered dithering and the error diffusion count
 * rows from the bottom of the picture, as the 16-bit BMP stores it. */
QV_API qv_status qv_convert(qv_context* ctx, const uint8_t* pixels, int32_t width, int32_t height,
                            size_t stride, int32_t channels, const qv_mode* mode,
                            const qv_words* out);

/* The words widened back to 8 bits a channel by repeating their top bits: 3 bytes a pixel in
 * `channels` order (QV_RGB or QV_BGR), rows `stride` bytes apart. */
QV_API qv_status qv_widen(qv_context* ctx, const qv_words* words, uint8_t* pixels, size_t stride,
                          int32_t channels);

/* A 16-bit BMP file of `words`, in memory or replacing the file at `path` once it is complete.
 * qv_bmp_encode hands back a buffer that qv_free releases. */
QV_API qv_status qv_bmp_encode(qv_context* ctx, const qv_words* words, int32_t header,
                               uint8_t** data, size_t* size);
QV_API qv_status qv_bmp_save(qv_context* ctx, const char* path, const qv_words* words,
                             int32_t header);

/* Reads a 16-bit BMP file of either header form and of any of the layouts into `out`, whose
 * words qv_words_free releases; rows are 2 * width bytes apart. `header` may be NULL. */
QV_API qv_status qv_bmp_decode(qv_context* ctx, const uint8_t* data, size_t size, qv_words* out,
                               int32_t* header);
QV_API qv_status qv_bmp_load(qv_context* ctx, const char* path, qv_words* out,
                             int32_t* header);
QV_API void qv_words_free(qv_words* words);

/* The words only, no row padding, two bytes a word; a buffer that qv_free releases. */
QV_API qv_status qv_export_raw(qv_context* ctx, const qv_words* words, int32_t rows,
                               int32_t byte_order, uint8_t** data, size_t* size);
/* A C header that defines the words as an array; `size` counts the text without the NUL that
 * ends it. A buffer that qv_free releases. */
QV_API qv_status qv_export_c(qv_context* ctx, const qv_words* words, const qv_c_options* options,
                             char** text, size_t* size);
/* `size` bytes as the new content of `path`, which is replaced only once they are all written. */
QV_API qv_status qv_write_file(qv_context* ctx, const char* path, const void* data, size_t size);

QV_API void qv_free(void* data);

#ifdef __cplusplus
}
#endif

#endif /* QUELVANE_QUELVANE_H */
