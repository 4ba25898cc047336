// SPDX-License-Identifier: MIT
// The pixel inspector's line, as the compare window shows it: the coordinates, the source's
// RGB, the word in hex and its fields, the word widened back to RGB, and the error.
import { say } from './texts.js';

// The fields of a layout from its name, most significant first ("R5G6B5": R 5 bits, G 6,
// B 5), or null for a name that does not spell out 16 bits.
export function fieldsOf(layout) {
  const fields = [...layout.matchAll(/([XARGB])(\d+)/g)].map(([, name, bits]) => ({ name, bits: Number(bits) }));
  return fields.reduce((sum, f) => sum + f.bits, 0) === 16 ? fields : null;
}

// The layout whose fields a word holds: the alpha layouts with a byte beside each word keep
// R5G6B5 words.
export function wordLayout(layout, bytesPerPixel) {
  return bytesPerPixel === 3 ? 'R5G6B5' : layout;
}

// Whether a layout keeps the picture's alpha rather than laying it over the background.
export function keepsAlpha(layout, bytesPerPixel) {
  return bytesPerPixel === 3 || fieldsOf(layout).some((f) => f.name === 'A');
}

function hex(value, digits) {
  return value.toString(16).toUpperCase().padStart(digits, '0');
}

function rgb([r, g, b]) {
  return `#${hex(r, 2)}${hex(g, 2)}${hex(b, 2)} (${r}, ${g}, ${b})`;
}

// `pixel` is the worker's answer: x, y, word, source and widened RGB; `layout` names the
// word's fields (the R5G6B5 word of the layouts with an alpha byte beside it).
export function inspection(pixel, layout) {
  let shift = 16;
  const fields = (fieldsOf(layout) ?? []).map(({ name, bits }) => {
    shift -= bits;
    return `${name} ${(pixel.word >> shift) & ((1 << bits) - 1)}`;
  });
  const error = pixel.widened.map((v, c) => v - pixel.source[c]);
  return [
    say('position', { x: pixel.x, y: pixel.y }),
    `${say('source')} ${rgb(pixel.source)}`,
    `${say('word')} 0x${hex(pixel.word, 4)} [${fields.join(' ')}]`,
    `${say('widened')} ${rgb(pixel.widened)}`,
    `${say('error')} ${error.map((e) => (e > 0 ? `+${e}` : String(e))).join(', ')}`,
  ].join(' · ');
}
