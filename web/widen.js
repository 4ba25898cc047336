// SPDX-License-Identifier: MIT
// The layouts beside the window's five come from the library as the bytes a target takes;
// the panes, the table's measures and the inspector need their words and their colours
// widened back to 8 bits a channel, as qv_widen widens the five: each field's top bits repeated.
import { fieldsOf } from './inspector.js';

// The layout whose fields a word holds: the alpha layouts with a byte beside each word keep
// R5G6B5 words.
export function wordLayout(layout, bytesPerPixel) {
  return bytesPerPixel === 3 ? 'R5G6B5' : layout;
}

// Whether a layout keeps the picture's alpha rather than laying it over the background.
export function keepsAlpha(layout, bytesPerPixel) {
  return bytesPerPixel === 3 || fieldsOf(layout).some((f) => f.name === 'A');
}

// `bytes` (little-endian words, top row first, as Core.convertLayout gives them) of `count`
// pixels of `layout`: { words, bgr }, bgr 3 bytes a pixel blue first.
export function widenBytes(bytes, layout, bytesPerPixel, count) {
  // RGB565A8 lays its words first; ARGB8565 keeps each word's alpha after it.
  const step = layout === 'ARGB8565' ? 3 : 2;
  const words = new Uint16Array(count);
  for (let i = 0; i < count; ++i) words[i] = bytes[i * step] | (bytes[i * step + 1] << 8);
  let shift = 16;
  const channels = {};
  for (const { name, bits } of fieldsOf(wordLayout(layout, bytesPerPixel))) {
    shift -= bits;
    channels[name] = { shift, bits };
  }
  const widened = ['B', 'G', 'R'].map((name) => widening(channels[name]));
  const bgr = new Uint8Array(count * 3);
  for (let i = 0, o = 0; i < count; ++i, o += 3) {
    for (let c = 0; c < 3; ++c) bgr[o + c] = widened[c](words[i]);
  }
  return { words, bgr };
}

// The 8-bit value of a field of 4 to 6 bits: its bits, then their top bits again.
function widening({ shift, bits }) {
  const mask = (1 << bits) - 1;
  return (word) => {
    const v = (word >> shift) & mask;
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
  };
}
