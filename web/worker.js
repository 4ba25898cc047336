// SPDX-License-Identifier: MIT
// The page's worker: decodes the user's pictures, converts each in every layout and mode the
// library has, and answers the page's requests for views, pixels and files, so that the page
// itself never runs a conversion. Requests carry an `id` that the answer repeats.
import { Core } from './core.js';
import { measure, thumbnail, difference } from './metrics.js';
import { keepsAlpha, wordLayout } from './inspector.js';

// As quelvane-cli's --max-pixels default: larger pictures are refused by name and reason.
const MAX_PIXELS = 134217728;

const corePromise = Core.load();
const pictures = new Map(); // picture id -> { name, picture, width, height }
let viewed = null; // the last result shown: { key, result, widened, entry }

// Sends a message to the page; `final` ends the request it answers.
function reply(message, transfer = [], final = true) {
  self.postMessage({ ...message, final }, transfer);
}

function tooLarge(width, height) {
  return Object.assign(new Error(`${width} x ${height} pixels, over the limit of ${MAX_PIXELS}`),
                       { code: 'size', details: { width, height, max: MAX_PIXELS } });
}

// The width and height a PNG, GIF, BMP or JPEG file's header declares, or null for another
// kind of file or a header cut short: read before the browser decodes the whole picture.
async function declaredSize(file) {
  const bytes = new Uint8Array(await file.slice(0, 65536).arrayBuffer());
  const view = new DataView(bytes.buffer);
  const starts = (...signature) => signature.every((b, i) => bytes[i] === b);
  if (bytes.length >= 24 && starts(0x89, 0x50, 0x4e, 0x47)) {
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }
  if (bytes.length >= 10 && starts(0x47, 0x49, 0x46)) {
    return { width: view.getUint16(6, true), height: view.getUint16(8, true) };
  }
  if (bytes.length >= 26 && starts(0x42, 0x4d)) {
    return { width: Math.abs(view.getInt32(18, true)), height: Math.abs(view.getInt32(22, true)) };
  }
  if (starts(0xff, 0xd8)) {
    // The first start-of-frame marker (C0 to CF but C4, C8 and CC) holds the size.
    for (let at = 2; at + 9 <= bytes.length && bytes[at] === 0xff;) {
      const marker = bytes[at + 1];
      if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
        return { width: view.getUint16(at + 7), height: view.getUint16(at + 5) };
      }
      at += 2 + view.getUint16(at + 2);
    }
  }
  return null;
}

// The bitmap's RGBA bytes exactly as decoded, through a WebGL texture: a 2D canvas keeps its
// pixels premultiplied, which would round the colours of translucent pixels. Null where the
// worker has no WebGL or the picture is over its texture size.
function exactPixels(bitmap) {
  const { width, height } = bitmap;
  const gl = new OffscreenCanvas(1, 1).getContext('webgl2');
  if (!gl) return null;
  try {
    if (Math.max(width, height) > gl.getParameter(gl.MAX_TEXTURE_SIZE)) return null;
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    gl.bindFramebuffer(gl.FRAMEBUFFER, gl.createFramebuffer());
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D,
                            gl.getParameter(gl.TEXTURE_BINDING_2D), 0);
    const rgba = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    return gl.getError() === gl.NO_ERROR ? rgba : null;
  } finally {
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}

// The same through a 2D canvas, for a worker without WebGL: exact for opaque pixels.
function canvasPixels(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
}

// The picture's pixels exactly as the browser decodes them, with no colour conversion and no
// premultiplication, alpha kept. A picture over the limit is refused before it is decoded where
// its header says so, else after.
async function decode(file) {
  const declared = await declaredSize(file);
  if (declared && declared.width * declared.height > MAX_PIXELS) {
    throw tooLarge(declared.width, declared.height);
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, {
      colorSpaceConversion: 'none', premultiplyAlpha: 'none', imageOrientation: 'none' });
  } catch {
    throw Object.assign(new Error('the browser cannot decode it'), { code: 'decode' });
  }
  const { width, height } = bitmap;
  if (width * height > MAX_PIXELS) {
    bitmap.close();
    throw tooLarge(width, height);
  }
  const exact = exactPixels(bitmap) ?? canvasPixels(bitmap);
  bitmap.close();
  return { exact, width, height };
}

// `exact` laid over `background` (0xRRGGBB) as quelvane-cli lays a picture with alpha: the
// colour premultiplied with the picture import's rounding, t = colour * alpha, then
// (t + (t >> 8) + 0x80) >> 8, which keeps an opaque colour as it is, and the background's
// share (b * (255 - alpha) + 127) / 255 added. A canvas composites with a rounding of its own,
// which differs from it by one for some colours and alphas.
function laidOver(exact, background) {
  const rgba = new Uint8ClampedArray(exact.length);
  const under = [background >> 16 & 0xFF, background >> 8 & 0xFF, background & 0xFF];
  for (let i = 0; i < exact.length; i += 4) {
    const a = exact[i + 3];
    for (let c = 0; c < 3; ++c) {
      const t = exact[i + c] * a;
      rgba[i + c] = ((t + (t >> 8) + 0x80) >> 8) + Math.floor((under[c] * (255 - a) + 127) / 255);
    }
    rgba[i + 3] = 255;
  }
  return rgba;
}

// The colours a picture is converted with, as quelvane-cli's --background and --key-colour
// give them: { background, key }, 0xRRGGBB, key null for none.
function colourOf(options) {
  return { background: options.background, key: options.key };
}

// Lays the picture over its background: the pixels the window's five layouts convert from and
// the page shows as the original, which it returns.
function layOver(entry) {
  const { core, width, height } = entry;
  const exact = core.heap.subarray(entry.rgba.pointer, entry.rgba.pointer + width * height * 4);
  const rgba = laidOver(exact, entry.colour.background);
  const picture = core.picture(rgba, width, height);
  if (entry.picture) core.release(entry.picture);
  entry.picture = picture;
  return rgba;
}

function source(entry) {
  const { width, height } = entry;
  return entry.core.heap.subarray(entry.picture.pointer, entry.picture.pointer + width * height * 3);
}

// The picture's own colours, blue first, not laid over black: what the layouts that keep
// alpha are measured against.
function colours(entry) {
  if (!entry.colours) {
    const count = entry.width * entry.height;
    const rgba = entry.core.heap.subarray(entry.rgba.pointer, entry.rgba.pointer + count * 4);
    entry.colours = new Uint8Array(count * 3);
    for (let i = 0, o = 0; o < count * 3; i += 4, o += 3) {
      entry.colours[o] = rgba[i + 2];
      entry.colours[o + 1] = rgba[i + 1];
      entry.colours[o + 2] = rgba[i];
    }
  }
  return entry.colours;
}

// The picture in layout `format` and mode `dither`: { ms, widened, source, word(i), words,
// release() }, `words` the qv_words of the window's five layouts, which the forms they alone
// have take; the others come as the bytes the library writes for the target. A key colour
// goes through those bytes for the five as well; the layouts that keep alpha take none.
function converted(entry, format, dither) {
  const { core } = entry;
  const name = core.layouts[format];
  const alpha = keepsAlpha(name, core.bytesPerPixel[format]);
  if (format < core.formats.length && entry.colour.key === null) {
    const result = core.convert(entry.picture, format, dither);
    try {
      const widened = core.widen(result);
      const at = core.view.getUint32(result.words, true);
      return { ms: result.ms, widened, source: source(entry), words: result,
               word: (i) => core.view.getUint16(at + i * 2, true), release: () => core.releaseWords(result) };
    } catch (error) {
      core.releaseWords(result);
      throw error;
    }
  }
  const colour = alpha ? { ...entry.colour, key: null } : entry.colour;
  const { bytes, ms } = core.convertLayout(entry.rgba, format, dither, 0, colour);
  const { words, bgr } = core.widenLayout(bytes, format, entry.width, entry.height);
  const own = format < core.formats.length ? core.wordsFrom(bytes, entry.width, entry.height, format) : null;
  return { ms, widened: bgr, source: alpha ? colours(entry) : source(entry), words: own,
           word: (i) => words[i], release: () => own && core.releaseWords(own) };
}

// The file of `entry` in layout `format`, mode `dither` and the form `options` gives, in the
// picture's colours; `result` the picture converted so already, if it is.
function fileOf(entry, format, dither, options, result) {
  const { core } = entry;
  if (options.framework !== 'none' || format >= core.formats.length || ['arduino', 'gba'].includes(options.emit)) {
    return core.encodeLayout(entry.rgba, format, dither, { ...options, ...entry.colour }, entry.name);
  }
  const own = result ?? converted(entry, format, dither);
  try {
    return core.encode(own.words, { ...options, dither }, entry.name);
  } finally {
    if (!result) own.release();
  }
}

// The size of that file, or undefined where the form cannot hold that layout.
function sizeOf(entry, format, dither, options, result) {
  try {
    return fileOf(entry, format, dither, options, result).length;
  } catch {
    return undefined;
  }
}

// The result of `picture` in `format` and `dither` kept for the panes and the inspector; the
// one before it is freed.
function viewedResult(pictureId, format, dither) {
  const entry = pictures.get(pictureId);
  if (!entry) throw new Error('the picture is closed');
  const key = `${pictureId}/${format}/${dither}`;
  if (viewed?.key !== key) {
    forget();
    viewed = { key, result: converted(entry, format, dither), entry };
  }
  return viewed;
}

function forget() {
  if (viewed) viewed.result.release();
  viewed = null;
}

// Calls `each(format, dither, result)` for every layout and mode of `entry`, freeing each
// result after.
function everyResult(entry, each) {
  const { core } = entry;
  for (let format = 0; format < core.layouts.length; ++format) {
    for (let dither = 0; dither < core.dithers.length; ++dither) {
      const result = converted(entry, format, dither);
      try {
        each(format, dither, result);
      } finally {
        result.release();
      }
    }
  }
}

// Converts `entry` in every layout and mode, each result measured and sized in the form
// `options` gives, then ends request `id`.
function convertEvery(entry, id, pictureId, options) {
  const { core, width, height } = entry;
  const total = core.layouts.length * core.dithers.length;
  let done = 0;
  everyResult(entry, (format, dither, result) => {
    const { widened } = result;
    const size = sizeOf(entry, format, dither, options, result);
    reply({ type: 'result', id, picture: pictureId, format, dither, ms: result.ms,
            ...measure(result.source, widened), size, thumb: thumbnail(widened, width, height, 32),
            done: ++done, total }, [], false);
  });
  reply({ type: 'converted', id });
}

const handlers = {
  async hello({ id }) {
    const core = await corePromise;
    reply({ type: 'ready', id, formats: core.layouts, dithers: core.dithers, presets: core.presets,
            version: core.version });
  },

  // Decodes `file` as picture `picture` and converts it in every layout and mode, each result
  // measured and sized in the form `options` gives, in its colours.
  async open({ id, picture: pictureId, file, options }) {
    const core = await corePromise;
    const { exact, width, height } = await decode(file);
    const entry = { name: file.name, width, height, core, colour: colourOf(options) };
    entry.rgba = core.rgbaPicture(exact, width, height);
    let rgba;
    try {
      rgba = layOver(entry);
    } catch (error) {
      core.release(entry.rgba);
      throw error;
    }
    pictures.set(pictureId, entry);
    const original = await createImageBitmap(new ImageData(rgba, width, height));
    reply({ type: 'opened', id, picture: pictureId, name: file.name, width, height, original },
          [original], false);
    convertEvery(entry, id, pictureId, options);
  },

  // Converts `picture` again in every layout and mode in the colours `options` gives.
  async recolour({ id, picture: pictureId, options }) {
    const entry = pictures.get(pictureId);
    if (!entry) throw new Error('the picture is closed');
    if (viewed?.entry === entry) forget();
    entry.colour = colourOf(options);
    const rgba = layOver(entry);
    const original = await createImageBitmap(new ImageData(rgba, entry.width, entry.height));
    reply({ type: 'recoloured', id, picture: pictureId, original }, [original], false);
    convertEvery(entry, id, pictureId, options);
  },

  // The sizes of every result of `picture` in the form `options` gives, format-major.
  sizes({ id, picture: pictureId, options }) {
    const entry = pictures.get(pictureId);
    const sizes = [];
    for (let format = 0; format < entry.core.layouts.length; ++format) {
      for (let dither = 0; dither < entry.core.dithers.length; ++dither) {
        sizes.push(sizeOf(entry, format, dither, options));
      }
    }
    reply({ type: 'sizes', id, sizes });
  },

  // The result's picture and its difference from the source, amplified, as bitmaps.
  async view({ id, picture, format, dither, amplify }) {
    const { entry, result } = viewedResult(picture, format, dither);
    const { width, height } = entry;
    const image = await createImageBitmap(rgbaImage(result.widened, width, height));
    const diff = await createImageBitmap(difference(result.source, result.widened, width, height, amplify));
    reply({ type: 'view', id, image, diff, ms: result.ms }, [image, diff]);
  },

  // One pixel of a result: its source and widened RGB and its word.
  inspect({ id, picture, format, dither, x, y }) {
    const { entry, result } = viewedResult(picture, format, dither);
    const i = y * entry.width + x;
    const rgb = (bgr) => [bgr[i * 3 + 2], bgr[i * 3 + 1], bgr[i * 3]];
    const { core } = entry;
    reply({ type: 'inspect', id, x, y, word: result.word(i), source: rgb(result.source),
            widened: rgb(result.widened), layout: wordLayout(core.layouts[format], core.bytesPerPixel[format]) });
  },

  // The file of one picture in one layout, mode and form.
  encode({ id, picture: pictureId, format, dither, options }) {
    const bytes = fileOf(pictures.get(pictureId), format, dither, options);
    reply({ type: 'encoded', id, bytes }, [bytes.buffer]);
  },

  close({ id, picture: pictureId }) {
    const entry = pictures.get(pictureId);
    if (entry) {
      if (viewed?.entry === entry) forget();
      entry.core.release(entry.picture);
      entry.core.release(entry.rgba);
      pictures.delete(pictureId);
    }
    reply({ type: 'closed', id });
  },
};

function rgbaImage(bgr, width, height) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let i = 0, o = 0; o < rgba.length; i += 3, o += 4) {
    rgba[o] = bgr[i + 2];
    rgba[o + 1] = bgr[i + 1];
    rgba[o + 2] = bgr[i];
    rgba[o + 3] = 255;
  }
  return new ImageData(rgba, width, height);
}


// One request at a time, in the order sent: a view or a file asked for while pictures are
// converted waits for them rather than seeing half of a picture's state.
let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(async () => {
    try {
      await handlers[data.type](data);
    } catch (error) {
      // A wasm memory that cannot grow further is a RangeError of the engine.
      reply({ type: 'failed', id: data.id, code: error.code ?? 'error', details: error.details,
              reason: error instanceof RangeError ? 'out of memory' : error.message });
    }
  });
};
