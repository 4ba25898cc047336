// SPDX-License-Identifier: MIT
// The page's module in a browser's worker: Mpixel/s of qv_convert on bench/conversion_rate's
// 3840 x 2160 picture (the same fixed seed, blue first) in every layout and mode, the median of
// the repetitions after one untimed conversion, as the page's worker calls it (its words
// allocated and freed each time). Served beside the site's files by bench/web_rate.py; posts
// [{ format, dither, rate }] when done.
import { Core } from '../core.js';

const WIDTH = 3840;
const HEIGHT = 2160;
const REPETITIONS = 21;

// std::mt19937 from `seed`: the grain bench/conversion_rate puts on its picture.
function mt19937(seed) {
  const state = new Uint32Array(624);
  state[0] = seed;
  for (let i = 1; i < 624; ++i) {
    const prev = state[i - 1] ^ (state[i - 1] >>> 30);
    state[i] = Math.imul(1812433253, prev) + i;
  }
  let index = 624;
  return () => {
    if (index === 624) {
      for (let k = 0; k < 624; ++k) {
        const y = (state[k] & 0x80000000) | (state[(k + 1) % 624] & 0x7fffffff);
        state[k] = state[(k + 397) % 624] ^ (y >>> 1) ^ (y & 1 ? 0x9908b0df : 0);
      }
      index = 0;
    }
    let y = state[index++];
    y ^= y >>> 11;
    y ^= (y << 7) & 0x9d2c5680;
    y ^= (y << 15) & 0xefc60000;
    y ^= y >>> 18;
    return y >>> 0;
  };
}

function makePicture(core) {
  const pointer = core.alloc(WIDTH * HEIGHT * 3);
  const bgr = core.heap.subarray(pointer, pointer + WIDTH * HEIGHT * 3);
  const grain = mt19937(7);
  for (let y = 0, i = 0; y < HEIGHT; ++y) {
    for (let x = 0; x < WIDTH; ++x, i += 3) {
      const noise = grain();
      bgr[i] = Math.floor(x * 255 / WIDTH) + (noise & 15);
      bgr[i + 1] = Math.floor(y * 255 / HEIGHT) + ((noise >>> 4) & 15);
      bgr[i + 2] = Math.floor((x + y) * 255 / (WIDTH + HEIGHT)) + ((noise >>> 8) & 15);
    }
  }
  return { pointer, width: WIDTH, height: HEIGHT };
}

// Milliseconds a conversion, over `count` conversions timed together: a page without
// cross-origin isolation reads performance.now() in steps of 0.1 ms, a twentieth of a fast
// conversion of this picture.
function timed(core, picture, format, dither, count) {
  const start = performance.now();
  for (let i = 0; i < count; ++i) core.releaseWords(core.convert(picture, format, dither));
  return (performance.now() - start) / count;
}

const core = await Core.load();
const picture = makePicture(core);
const rates = [];
for (let dither = 0; dither < core.dithers.length; ++dither) {
  for (let format = 0; format < core.formats.length; ++format) {
    // Each timing covers at least 20 ms.
    const count = Math.ceil(20 / Math.max(timed(core, picture, format, dither, 1), 0.1));
    const times = Array.from({ length: REPETITIONS }, () => timed(core, picture, format, dither, count));
    times.sort((a, b) => a - b);
    rates.push({ format: core.formats[format], dither: core.dithers[dither],
                 rate: (WIDTH * HEIGHT) / (times[times.length >> 1] * 1000) });
  }
}
self.postMessage(rates);
