// SPDX-License-Identifier: MIT
// What the page shows of a result beside its words: how far it lies from the source (as the
// compare window measures it), a thumbnail, and the difference made visible.

// Pixels here are 3 bytes blue first, as the worker holds them; what comes out is red first.

// PSNR in dB over the three channels (Infinity when equal), the mean error per channel (result
// minus source: red, green, blue) and the largest absolute channel difference, of two pixel
// arrays of the same length.
export function measure(source, result) {
  const sum = [0, 0, 0];
  let squares = 0;
  let max = 0;
  for (let i = 0; i < source.length; i += 3) {
    for (let c = 0; c < 3; ++c) {
      const d = result[i + c] - source[i + c];
      sum[c] += d;
      squares += d * d;
      if (Math.abs(d) > max) max = Math.abs(d);
    }
  }
  const pixels = source.length / 3;
  const mse = squares / source.length;
  return {
    psnr: mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse),
    mean: sum.map((s) => s / pixels).reverse(),
    max,
  };
}

// At most `size` pixels on the longer side, each the nearest source pixel: RGBA ImageData.
export function thumbnail(bgr, width, height, size) {
  const scale = Math.min(1, size / Math.max(width, height));
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  const out = new ImageData(w, h);
  for (let y = 0; y < h; ++y) {
    const sy = Math.min(height - 1, Math.floor((y + 0.5) * height / h));
    for (let x = 0; x < w; ++x) {
      const sx = Math.min(width - 1, Math.floor((x + 0.5) * width / w));
      const i = (sy * width + sx) * 3;
      const o = (y * w + x) * 4;
      out.data[o] = bgr[i + 2];
      out.data[o + 1] = bgr[i + 1];
      out.data[o + 2] = bgr[i];
      out.data[o + 3] = 255;
    }
  }
  return out;
}

// |result - source| per channel times `amplify`, as RGBA ImageData: black where equal.
export function difference(source, result, width, height, amplify) {
  const out = new ImageData(width, height);
  for (let i = 0, o = 0; i < source.length; i += 3, o += 4) {
    out.data[o] = Math.abs(result[i + 2] - source[i + 2]) * amplify;
    out.data[o + 1] = Math.abs(result[i + 1] - source[i + 1]) * amplify;
    out.data[o + 2] = Math.abs(result[i] - source[i]) * amplify;
    out.data[o + 3] = 255;
  }
  return out;
}
