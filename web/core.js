// SPDX-License-Identifier: MIT
// The C library's calls as the worker makes them: pictures in the module's memory, conversions
// into words, the words widened back and written in the forms quelvane-cli writes. Every
// failure is thrown as an Error whose message is the library's own.
import createQuelvane from './quelvane-core.js';

const WORDS_SIZE = 20; // qv_words on wasm32: words, width, height, stride, format
const MODE_SIZE = 12; // qv_mode: format, dither, flags
const C_OPTIONS_SIZE = 20; // qv_c_options: name, rows, byte_order, bytes, dither
const QV_BGR = 1;
const QV_ERROR_ARGUMENT = 1;

export class Core {
  static async load() {
    return new Core(await createQuelvane());
  }

  constructor(module) {
    this.m = module;
    this.ctx = module._qv_context_new();
    if (this.ctx === 0) throw new Error('out of memory');
    this.formats = this.names(module._qv_format_count(), (i) => module._qv_format_name(i));
    this.dithers = this.names(module._qv_dither_count(), (i) => module._qv_dither_name(i));
    this.version = this.text(module._qv_version());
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

  alloc(size) {
    const pointer = this.m._malloc(Math.max(size, 1));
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

  release(picture) { this.free(picture.pointer); }

  // The words of `picture` in layout `format` and mode `dither`, as a qv_words in the module's
  // memory that `releaseWords` frees, with the conversion's milliseconds.
  convert(picture, format, dither) {
    const { width, height } = picture;
    const words = this.alloc(WORDS_SIZE);
    const mode = this.alloc(MODE_SIZE);
    let pixels = 0;
    try {
      pixels = this.alloc(width * height * 2);
      let v = this.view;
      v.setUint32(words, pixels, true);
      v.setInt32(words + 4, width, true);
      v.setInt32(words + 8, height, true);
      v.setUint32(words + 12, width * 2, true);
      v.setInt32(words + 16, format, true);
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
      if (pixels !== 0) this.free(pixels);
      this.free(words);
      throw error;
    } finally {
      this.free(mode);
    }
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
    const tryName = (name) => {
      const bytes = new TextEncoder().encode(name);
      const pointer = this.alloc(bytes.length + 1 + C_OPTIONS_SIZE);
      try {
        const optionsAt = pointer + bytes.length + 1;
        this.heap.set(bytes, pointer);
        this.heap[pointer + bytes.length] = 0;
        const v = this.view;
        v.setUint32(optionsAt, pointer, true);
        v.setInt32(optionsAt + 4, options.rows, true);
        v.setInt32(optionsAt + 8, options.byteOrder, true);
        v.setInt32(optionsAt + 12, options.bytes ? 1 : 0, true);
        v.setInt32(optionsAt + 16, options.dither, true);
        return this.buffer((text, size) =>
          this.m._qv_export_c(this.ctx, result.words, optionsAt, text, size));
      } finally {
        this.free(pointer);
      }
    };
    if (options.name) return tryName(options.name);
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
