// SPDX-License-Identifier: MIT
// The table of results: one row per picture, layout and mode, sorted by the column whose head
// was clicked last (again: the other way). Rows are kept as records; the table's body is laid
// out again from them.

const numeric = new Set(['ms', 'psnr', 'meanAbs', 'size']);

export class ResultTable {
  constructor(table, onPick) {
    this.body = table.tBodies[0];
    this.heads = [...table.tHead.rows[0].cells];
    this.rows = [];
    this.key = null;
    this.down = false;
    this.onPick = onPick;
    for (const head of this.heads) {
      if (head.dataset.key) head.addEventListener('click', () => this.sortBy(head.dataset.key));
    }
  }

  // A result from the worker: `record` has picture, pictureName, format, dither (codes and
  // names), ms, psnr, mean, size and thumb (ImageData).
  add(record) {
    const row = this.body.insertRow();
    const cells = [record.pictureName, record.formatName, record.ditherName, '',
                   record.ms.toFixed(2), formatPsnr(record.psnr),
                   record.mean.map((m) => m.toFixed(3)).join(' / '), ''];
    for (const text of cells) row.insertCell().textContent = text;
    const canvas = document.createElement('canvas');
    canvas.width = record.thumb.width;
    canvas.height = record.thumb.height;
    canvas.getContext('2d').putImageData(record.thumb, 0, 0);
    row.cells[3].append(canvas);
    row.addEventListener('click', (event) => this.onPick(record, event.shiftKey ? 'B' : 'A'));
    const entry = { ...record, meanAbs: record.mean.reduce((s, m) => s + Math.abs(m), 0), row };
    delete entry.thumb;
    this.rows.push(entry);
    this.setSize(entry, record.size);
    if (this.key) this.layOut();
  }

  setSize(entry, size) {
    entry.size = size;
    entry.row.cells[7].textContent = size === undefined ? '' : String(size);
  }

  // New sizes for one picture's rows, in the worker's order (format-major).
  sizes(picture, sizes, dithers) {
    for (const entry of this.rows) {
      if (entry.picture === picture) this.setSize(entry, sizes[entry.format * dithers + entry.dither]);
    }
    if (this.key === 'size') this.layOut();
  }

  remove(picture) {
    this.rows = this.rows.filter((entry) => {
      if (entry.picture === picture) entry.row.remove();
      return entry.picture !== picture;
    });
  }

  mark(picked) {
    for (const entry of this.rows) {
      entry.row.classList.toggle('a', same(entry, picked.A));
      entry.row.classList.toggle('b', same(entry, picked.B));
    }
  }

  sortBy(key) {
    this.down = this.key === key ? !this.down : false;
    this.key = key;
    for (const head of this.heads) {
      head.classList.toggle('sorted', head.dataset.key === key);
      head.classList.toggle('down', head.dataset.key === key && this.down);
    }
    this.layOut();
  }

  layOut() {
    const field = { picture: 'pictureName', format: 'format', dither: 'dither' }[this.key] ?? this.key;
    const sign = this.down ? -1 : 1;
    const sorted = [...this.rows].sort((a, b) => {
      const x = a[field], y = b[field];
      const order = numeric.has(this.key) ? (x ?? -Infinity) - (y ?? -Infinity)
        : typeof x === 'string' ? x.localeCompare(y) : x - y;
      return sign * (order || a.picture - b.picture || a.format - b.format || a.dither - b.dither);
    });
    for (const entry of sorted) this.body.append(entry.row);
  }
}

function same(entry, pick) {
  return pick !== null && pick !== undefined && pick.picture === entry.picture &&
         pick.format === entry.format && pick.dither === entry.dither;
}

function formatPsnr(psnr) {
  return psnr === Infinity ? '∞' : psnr.toFixed(2);
}

