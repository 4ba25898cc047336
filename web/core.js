// SPDX-License-Identifier: MIT
// The C library's calls as the worker makes them: pictures in the module's memory, conversions
// into words, the words widened back and written in the forms quelvane-cli writes. Every
// failure is thrown as an Error whose message is the library's own.
import createQuelvane from './quelvane-core.js';

const WORDS_SIZE = 20; // qv_words on wasm32: words, width, height, stride, format
const MODE_SIZE = 12; // qv_mode: format, dither, flags
const C_OPTIONS_SIZE = 20; // qv_c_options: name, rows, byte_order, bytes, dither
const LAYOUT_OPTIONS_SIZE = 24; // qv_layout_options: layout, dither, byte_order, use_key, key, background
const LVGL_OPTIONS_SIZE = 16; // qv_lvgl_options: version, form, compress, name
const QV_BGR = 1;
const QV_RGBA = 2;
const PLANAR = new Set(['RGB565A8']);
const LVGL_VERSIONS = { lvgl8: 8, lvgl9: 9 };
const LVGL_FORMS = { c: 0, bin: 1 };
const COMPRESSIONS = { none: 0, rle: 1, lz4: 2 };
// The C arrays of --emit c, arduino and gba: qv_c_target.
const C_TARGETS = { c: 0, arduino: 1, gba: 2 };
const QV_ERROR_ARGUMENT = 1;
const LINE = 64;

export class Core {
  static async load() {
    return new Core(await createQuelvane());
  }

  constructor(module) {
    this.m = module;
    this.ctx = module._qv_context_new();
    if (this.ctx === 0) throw new Error('out of memory');
    // The window's five layouts come first among all the library writes, under the same codes.
    this.formats = this.names(module._qv_format_count(), (i) => module._qv_format_name(i));
    this.layouts = this.names(module._qv_layout_count(), (i) => module._qv_layout_name(i));
    this.bytesPerPixel = this.layouts.map((_, i) => module._qv_layout_bytes_per_pixel(i));
    this.presets = this.readPresets();
    this.dithers = this.names(module._qv_dither_count(), (i) => module._qv_dither_name(i));
    this.version = this.text(module._qv_version());
  }

  // The presets as { name, layout, byteOrder, form, framework, target, call }, framework
  // "lvgl9", "lvgl8" or "none" as quelvane-cli's --framework takes it.
  readPresets() {
    return Array.from({ length: this.m._qv_preset_count() }, (_, i) => {
      const at = this.m._qv_preset_at(i);
      const v = this.view;
      const version = v.getInt32(at + 16, true);
      return {
        name: this.text(v.getUint32(at, true)),
        layout: v.getInt32(at + 4, true),
        byteOrder: v.getInt32(at + 8, true),
        form: this.text(v.getUint32(at + 12, true)),
        framework: version === 0 ? 'none' : `lvgl${version}`,
        target: this.text(v.getUint32(at + 20, true)),
        call: this.text(v.getUint32(at + 24, true)),
      };
    });
  }

  names(count, nameOf) {
    return Array.from({ length: count }, (_, i) => this.text(nameOf(i)));
  }

  // The module's memory grows: its views are taken afresh after every call that allocates.
  get heap() { return this.m.HEAPU8; }
  get view() { return new DataView(this.m.HEAPU8.buffer); }

  text(pointer, length) {
    const heap = this.heap;
    const end = length === undefined ? heap.indexOf(0, pointer) : pointer + length;
    return new TextDecoder().decode(heap.subarray(pointer, end));
  }

  // Memory of the module's that `free` releases, on a 64-byte cache line: malloc's 8-byte
  // alignment lets the kernels' 16-byte loads and stores straddle two lines, which cost direct
  // packing 10 to 15 % in Chromium.
  alloc(size) {
    const pointer = this.m._aligned_alloc(LINE, Math.ceil(Math.max(size, 1) / LINE) * LINE);
    if (pointer === 0) throw new Error('out of memory');
    return pointer;
  }

  free(pointer) { this.m._free(pointer); }

  // Throws the context's message unless `status` is QV_OK.
  check(status) {
    if (status !== 0) {
      const error = new Error(this.text(this.m._qv_context_message(this.ctx)));
      error.status = status;
      throw error;
    }
  }

  // Width x height RGBA pixels (an ImageData's) as the module's picture, blue first: the
  // kernels' own order, which spares every conversion the library's swap of red and blue.
  // `release` frees it.
  picture(rgba, width, height) {
    const count = width * height;
    const pointer = this.alloc(count * 3);
    const bgr = this.heap.subarray(pointer, pointer + count * 3);
    for (let i = 0, o = 0; i < count * 4; i += 4, o += 3) {
      bgr[o] = rgba[i + 2];
      bgr[o + 1] = rgba[i + 1];
      bgr[o + 2] = rgba[i];
    }
    return { pointer, width, height };
  }

  // The same pixels with their alpha as the browser decoded them, red first: what the
  // layouts beside the window's take, which keep the alpha or lay it over the background.
  rgbaPicture(rgba, width, height) {
    const pointer = this.alloc(width * height * 4);
    this.heap.set(rgba, pointer);
    return { pointer, width, height };
  }

  release(picture) { this.free(picture.pointer); }

  // The bytes of `picture` (an rgbaPicture) in any layout and mode, each word in `byteOrder`,
  // top row first, as quelvane-cli's --emit raw writes them, with the conversion's milliseconds.
  // `colour` is { background, key }: the colour 0xRRGGBB that the opaque layouts lay
  // transparent parts over, and the key colour's, or null for none.
  convertLayout(picture, layout, dither, byteOrder, colour) {
    let ms = 0;
    const bytes = this.withLayoutOptions(layout, dither, byteOrder, colour, (options) => this.buffer((data, size) => {
      const start = performance.now();
      const status = this.m._qv_convert_layout(this.ctx, picture.pointer, picture.width, picture.height,
                                               picture.width * 4, QV_RGBA, options, data, size);
      ms = performance.now() - start;
      return status;
    }));
    return { bytes, ms };
  }

  withLayoutOptions(layout, dither, byteOrder, { background, key }, use) {
    const options = this.alloc(LAYOUT_OPTIONS_SIZE);
    try {
      const v = this.view;
      v.setInt32(options, layout, true);
      v.setInt32(options + 4, dither, true);
      v.setInt32(options + 8, byteOrder, true);
      v.setInt32(options + 12, key === null ? 0 : 1, true);
      v.setUint32(options + 16, key ?? 0, true);
      v.setUint32(options + 20, background, true);
      return use(options);
    } finally {
      this.free(options);
    }
  }

  // The file of `picture` (an rgbaPicture) in `layout` and `dither` in a form the window's
  // five layouts' words do not give: LVGL's C or .bin file (framework lvgl8 or lvgl9, with
  // compress none, rle or lz4), the C header, Arduino or GBA array of any 2-byte layout, or
  // the raw bytes of a layout beside the window's; `options.background` and `options.key` as
  // convertLayout's `colour`.
  encodeLayout(picture, layout, dither, options, fileName) {
    const lvgl = LVGL_VERSIONS[options.framework];
    if (lvgl) {
      if (!(options.emit in LVGL_FORMS)) {
        throw new Error(`--framework ${options.framework} writes --emit c or bin, not --emit ${options.emit}`);
      }
      return this.named(options.name, options.emit === 'c' ? fileName : null, (name) =>
        this.withLayoutOptions(layout, dither, options.byteOrder, options, (layoutOptions) =>
          this.lvglFile(picture, layoutOptions, lvgl, options, name)));
    }
    if (options.compress !== 'none') {
      throw new Error(`--compress ${options.compress} applies to LVGL 9's C and .bin files only (--framework lvgl9)`);
    }
    if (options.emit === 'bin') throw new Error("--emit bin is LVGL's image file; give --framework lvgl8 or lvgl9");
    if (options.emit in C_TARGETS) {
      return this.named(options.name, fileName, (name) =>
        this.withLayoutOptions(layout, dither, options.byteOrder, options, (layoutOptions) =>
          this.cArray(picture, layoutOptions, dither, name, options)));
    }
    if (options.emit !== 'raw') {
      throw new Error(`-f ${this.layouts[layout]} is not a layout of the window's BMP file; use --emit raw or c`);
    }
    const { bytes } = this.convertLayout(picture, layout, dither, options.byteOrder, options);
    if (options.rows !== 1) return bytes;
    return bottomUp(bytes, picture.width, picture.height, this.planesOf(layout));
  }

  cArray(picture, layoutOptions, dither, name, options) {
    return this.withCOptions(name, { ...options, bytes: options.bytes && options.emit === 'c', dither }, (c) =>
      this.buffer((text, size) =>
        this.m._qv_export_c_layout(this.ctx, picture.pointer, picture.width, picture.height, picture.width * 4,
                                   QV_RGBA, layoutOptions, c, C_TARGETS[options.emit], text, size)));
  }

  // Calls `use(pointer)` with a qv_c_options of the C string `name` and `options`' rows,
  // byteOrder, bytes and dither.
  withCOptions(name, options, use) {
    const c = this.alloc(C_OPTIONS_SIZE);
    try {
      const v = this.view;
      v.setUint32(c, name, true);
      v.setInt32(c + 4, options.rows, true);
      v.setInt32(c + 8, options.byteOrder, true);
      v.setInt32(c + 12, options.bytes ? 1 : 0, true);
      v.setInt32(c + 16, options.dither, true);
      return use(c);
    } finally {
      this.free(c);
    }
  }

  // `bytes` of width x height pixels of `layout` as convertLayout gives them (little-endian
  // words): { words, bgr }, the words, and their colours widened by the library, 3 bytes a
  // pixel blue first.
  widenLayout(bytes, layout, width, height) {
    const count = width * height;
    const data = this.alloc(bytes.length);
    let pixels = 0;
    try {
      this.heap.set(bytes, data);
      pixels = this.alloc(count * 3);
      this.check(this.m._qv_widen_layout(this.ctx, data, bytes.length, width, height, layout, 0, pixels, width * 3,
                                         QV_BGR));
      const bgr = this.heap.slice(pixels, pixels + count * 3);
      // RGB565A8 lays its words first; ARGB8565 keeps each word's alpha after it.
      const step = this.planesOf(layout)[0];
      const words = new Uint16Array(count);
      for (let i = 0; i < count; ++i) words[i] = bytes[i * step] | (bytes[i * step + 1] << 8);
      return { words, bgr };
    } finally {
      this.free(data);
      if (pixels !== 0) this.free(pixels);
    }
  }

  // The bytes a pixel of each plane of a layout's raw form: RGB565A8's words, then its alpha.
  planesOf(layout) {
    return PLANAR.has(this.layouts[layout]) ? [2, 1] : [this.bytesPerPixel[layout]];
  }

  lvglFile(picture, layoutOptions, version, options, name) {
    const pointer = this.alloc(LVGL_OPTIONS_SIZE);
    try {
      const v = this.view;
      v.setInt32(pointer, version, true);
      v.setInt32(pointer + 4, LVGL_FORMS[options.emit], true);
      v.setInt32(pointer + 8, COMPRESSIONS[options.compress], true);
      v.setUint32(pointer + 12, name, true);
      return this.buffer((data, size) =>
        this.m._qv_export_lvgl(this.ctx, picture.pointer, picture.width, picture.height, picture.width * 4,
                               QV_RGBA, layoutOptions, pointer, data, size));
    } catch (error) {
      // The library built for the page has no liblz4: said in the page's language.
      if (options.compress === 'lz4' && /LZ4/.test(error.message)) error.code = 'lz4';
      throw error;
    } finally {
      this.free(pointer);
    }
  }

  // The words of `picture` in layout `format` and mode `dither`, as a qv_words in the module's
  // memory that `releaseWords` frees, with the conversion's milliseconds.
  convert(picture, format, dither) {
    const { width, height } = picture;
    const words = this.newWords(width, height, format);
    let mode = 0;
    try {
      mode = this.alloc(MODE_SIZE);
      const v = this.view;
      v.setInt32(mode, format, true);
      v.setInt32(mode + 4, dither, true);
      v.setUint32(mode + 8, 0, true);
      const start = performance.now();
      const status = this.m._qv_convert(this.ctx, picture.pointer, width, height, width * 3,
                                        QV_BGR, mode, words);
      const ms = performance.now() - start;
      this.check(status);
      return { words, width, height, format, ms };
    } catch (error) {
      this.releaseWords({ words });
      throw error;
    } finally {
      if (mode !== 0) this.free(mode);
    }
  }

  // A qv_words of width x height words of layout `format`, tightly packed, in the module's
  // memory; releaseWords frees it.
  newWords(width, height, format) {
    const words = this.alloc(WORDS_SIZE);
    let pixels = 0;
    try {
      pixels = this.alloc(width * height * 2);
    } catch (error) {
      this.free(words);
      throw error;
    }
    const v = this.view;
    v.setUint32(words, pixels, true);
    v.setInt32(words + 4, width, true);
    v.setInt32(words + 8, height, true);
    v.setUint32(words + 12, width * 2, true);
    v.setInt32(words + 16, format, true);
    return words;
  }

  // A qv_words of the window's layout `format` holding `bytes` (little-endian words, top row
  // first, as convertLayout gives them), for the forms that take words.
  wordsFrom(bytes, width, height, format) {
    const words = this.newWords(width, height, format);
    this.heap.set(bytes, this.view.getUint32(words, true));
    return { words, width, height, format };
  }

  releaseWords(result) {
    this.free(this.view.getUint32(result.words, true));
    this.free(result.words);
  }

  // The words widened to 8 bits a channel, as width x height BGR bytes of a new array.
  widen(result) {
    const size = result.width * result.height * 3;
    const pixels = this.alloc(size);
    try {
      this.check(this.m._qv_widen(this.ctx, result.words, pixels, result.width * 3, QV_BGR));
      return this.heap.slice(pixels, pixels + size);
    } finally {
      this.free(pixels);
    }
  }

  // Calls `encode(out, size)`, which writes a buffer for qv_free, and returns its bytes.
  buffer(encode) {
    const out = this.alloc(8);
    try {
      const v = this.view;
      v.setUint32(out, 0, true);
      v.setUint32(out + 4, 0, true);
      this.check(encode(out, out + 4));
      const data = this.view.getUint32(out, true);
      const size = this.view.getUint32(out + 4, true);
      const bytes = this.heap.slice(data, data + size);
      this.m._qv_free(data);
      return bytes;
    } finally {
      this.free(out);
    }
  }

  // The file of `result` in the form `options` describes, as quelvane-cli convert writes it:
  // emit "bmp" (bmpHeader 0 window, 1 compatible), "raw" or "c" (rows 0 top-down,
  // 1 bottom-up; byteOrder 0 little-, 1 big-endian; bytes; name, the array's, else made from
  // `fileName`; dither, named in the header's comment).
  encode(result, options, fileName) {
    const m = this.m;
    switch (options.emit) {
      case 'bmp':
        return this.buffer((data, size) =>
          m._qv_bmp_encode(this.ctx, result.words, options.bmpHeader, data, size));
      case 'raw':
        return this.buffer((data, size) =>
          m._qv_export_raw(this.ctx, result.words, options.rows, options.byteOrder, data, size));
      case 'c':
        return this.cHeader(result, options, fileName);
      default:
        throw new Error(`no output form ${options.emit}`);
    }
  }

  cHeader(result, options, fileName) {
    return this.named(options.name, fileName, (name) => this.withCOptions(name, options, (c) =>
      this.buffer((text, size) => this.m._qv_export_c(this.ctx, result.words, c, text, size))));
  }

  // Calls `use(pointer)` with the C string of `name`, else of the identifier made from
  // `fileName`, else with no name (0) where `fileName` is null.
  named(name, fileName, use) {
    const tryName = (text) => {
      const bytes = new TextEncoder().encode(text);
      const pointer = this.alloc(bytes.length + 1);
      try {
        this.heap.set(bytes, pointer);
        this.heap[pointer + bytes.length] = 0;
        return use(pointer);
      } finally {
        this.free(pointer);
      }
    };
    if (name) return tryName(name);
    if (fileName === null) return use(0);
    const made = identifierFrom(fileName);
    try {
      return tryName(made);
    } catch (error) {
      // A stem that is reserved, a keyword or a name of <stdint.h> gets a suffix, as
      // quelvane-cli gives it.
      if (error.status !== QV_ERROR_ARGUMENT) throw error;
      return tryName(made + (made.endsWith('_') ? 'image' : '_image'));
    }
  }
}

// Raw bytes of `width` x `height` pixels, top row first, turned bottom row first: the words'
// rows, then the alpha plane's rows for a layout that keeps one after the words.
function bottomUp(bytes, width, height, planes) {
  const out = new Uint8Array(bytes.length);
  let at = 0;
  for (const rowBytes of planes.map((b) => b * width)) {
    for (let y = 0; y < height; ++y) {
      const from = at + (height - 1 - y) * rowBytes;
      out.set(bytes.subarray(from, from + rowBytes), at + y * rowBytes);
    }
    at += rowBytes * height;
  }
  return out;
}

// The file name without its last extension ("logo.v2.png": "logo.v2"); a name that only
// starts with a dot keeps it.
export function stemOf(fileName) {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

// A C identifier made from a file name's stem as quelvane-cli makes it: every byte that is no
// ASCII letter or digit an underscore, runs of them one, none leading, "image_" before a
// digit, "image" for nothing left.
export function identifierFrom(fileName) {
  let name = '';
  for (const byte of new TextEncoder().encode(stemOf(fileName))) {
    const c = String.fromCharCode(byte);
    const kept = /[A-Za-z0-9]/.test(c) ? c : '_';
    if (kept === '_' && (name === '' || name.endsWith('_'))) continue;
    name += kept;
  }
  if (name === '') return 'image';
  return /[0-9]/.test(name[0]) ? 'image_' + name : name;
}
