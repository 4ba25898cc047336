// SPDX-License-Identifier: MIT
// The original, a result and their amplified difference side by side, zoomed and panned
// together. A zoom of n draws every picture pixel as n x n device pixels exactly (n from 1 to
// 32; below 1, one device pixel for every 1/n picture pixels), at integer device offsets with
// no smoothing, whatever the screen's devicePixelRatio.
export const ZOOMS = [1 / 16, 1 / 8, 1 / 4, 1 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32];

export class Panes {
  // `onPoint(x, y)` is told the picture pixel under the pointer, or nothing when it leaves.
  constructor(root, onPoint) {
    this.panes = [...root.querySelectorAll('.pane')].map((figure) => ({
      name: figure.dataset.pane, figure, canvas: figure.querySelector('canvas'),
      caption: figure.querySelector('figcaption'), bitmap: null, device: null,
    }));
    this.zoomIndex = ZOOMS.indexOf(1);
    this.center = { x: 0, y: 0 }; // the picture point at the panes' centres
    this.size = null; // the picture's width and height
    this.onPoint = onPoint;
    this.onZoom = () => {};
    // Each canvas holds exactly the device pixels its box covers, as the browser reports
    // them, so that nothing scales its pixels again on the screen; a change of the ratio (a
    // zoomed browser, another screen) reports new sizes too.
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const pane = this.panes.find((p) => p.canvas === entry.target);
        const box = entry.devicePixelContentBoxSize?.[0];
        const css = entry.contentRect;
        // An emulated ratio (devtools) reports CSS pixels here: the box's own size then.
        const device = box && Math.abs(box.inlineSize - css.width * devicePixelRatio) < 1;
        pane.device = device ? { width: box.inlineSize, height: box.blockSize } : null;
      }
      this.draw();
    });
    for (const pane of this.panes) {
      this.listen(pane.canvas);
      try {
        observer.observe(pane.canvas, { box: 'device-pixel-content-box' });
      } catch {
        observer.observe(pane.canvas);
      }
    }
  }

  get zoom() { return ZOOMS[this.zoomIndex]; }

  // Shows `bitmaps` ({ original, result, difference }: ImageBitmaps of one size, or null) with
  // the panes' captions; a picture of another size is shown whole at the largest zoom that
  // fits.
  show(bitmaps, captions) {
    const first = bitmaps.original;
    const size = first ? { width: first.width, height: first.height } : null;
    const fresh = size && (!this.size || size.width !== this.size.width || size.height !== this.size.height);
    this.size = size;
    for (const pane of this.panes) {
      pane.bitmap = bitmaps[pane.name] ?? null;
      pane.caption.textContent = captions[pane.name] ?? '';
    }
    if (fresh) this.fit();
    this.draw();
  }

  fit() {
    const canvas = this.panes[0].canvas;
    const ratio = devicePixelRatio;
    const fits = ZOOMS.filter((z) => this.size.width * z <= canvas.clientWidth * ratio &&
                                    this.size.height * z <= canvas.clientHeight * ratio);
    this.setZoom(fits.length ? ZOOMS.indexOf(fits[fits.length - 1]) : 0);
    this.center = { x: this.size.width / 2, y: this.size.height / 2 };
  }

  setZoom(index, anchor) {
    const next = Math.max(0, Math.min(ZOOMS.length - 1, index));
    if (anchor) {
      // The picture point under the pointer stays under it.
      const kept = ZOOMS[this.zoomIndex] / ZOOMS[next];
      this.center.x = anchor.x + (this.center.x - anchor.x) * kept;
      this.center.y = anchor.y + (this.center.y - anchor.y) * kept;
    }
    this.zoomIndex = next;
    this.onZoom(this.zoom);
    this.draw();
  }

  // The device-pixel offset of picture pixel 0 in a canvas of `width` x `height` device
  // pixels: whole numbers, so that every picture pixel starts on a device pixel.
  origin(width, height) {
    return { x: Math.round(width / 2 - this.center.x * this.zoom),
             y: Math.round(height / 2 - this.center.y * this.zoom) };
  }

  draw() {
    const ratio = devicePixelRatio;
    for (const pane of this.panes) {
      const canvas = pane.canvas;
      const width = pane.device?.width ?? Math.round(canvas.clientWidth * ratio);
      const height = pane.device?.height ?? Math.round(canvas.clientHeight * ratio);
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      const context = canvas.getContext('2d');
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, width, height);
      if (!pane.bitmap) continue;
      context.imageSmoothingEnabled = false;
      const o = this.origin(width, height);
      context.setTransform(this.zoom, 0, 0, this.zoom, o.x, o.y);
      context.drawImage(pane.bitmap, 0, 0);
    }
  }

  // The picture pixel under a pointer event on `canvas`, or null off the picture.
  pixelAt(canvas, event) {
    if (!this.size) return null;
    const ratio = canvas.width / canvas.clientWidth;
    const rect = canvas.getBoundingClientRect();
    const o = this.origin(canvas.width, canvas.height);
    const x = Math.floor(((event.clientX - rect.left) * ratio - o.x) / this.zoom);
    const y = Math.floor(((event.clientY - rect.top) * ratio - o.y) / this.zoom);
    return x >= 0 && y >= 0 && x < this.size.width && y < this.size.height ? { x, y } : null;
  }

  listen(canvas) {
    let drag = null;
    canvas.addEventListener('pointerdown', (event) => {
      drag = { x: event.clientX, y: event.clientY };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointerup', () => { drag = null; });
    canvas.addEventListener('pointermove', (event) => {
      if (drag) {
        const ratio = canvas.width / canvas.clientWidth;
        this.center.x -= (event.clientX - drag.x) * ratio / this.zoom;
        this.center.y -= (event.clientY - drag.y) * ratio / this.zoom;
        drag = { x: event.clientX, y: event.clientY };
        this.draw();
      }
      const point = this.pixelAt(canvas, event);
      this.onPoint(point?.x, point?.y);
    });
    canvas.addEventListener('pointerleave', () => this.onPoint());
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      const point = this.pixelAt(canvas, event);
      this.setZoom(this.zoomIndex + (event.deltaY < 0 ? 1 : -1), point && { x: point.x + 0.5, y: point.y + 0.5 });
    }, { passive: false });
  }
}
