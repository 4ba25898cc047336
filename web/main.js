// SPDX-License-Identifier: MIT
// The page: pictures in through the file input or dropped, converted by the worker in every
// layout and mode, the results in a table and in the panes, and the chosen form downloaded
// for every picture. The page only asks and shows; all pixel work is the worker's.
import { Client } from './client.js';
import { Panes, ZOOMS } from './panes.js';
import { ResultTable } from './table.js';
import { say, translate } from './texts.js';
import { inspection } from './inspector.js';

const $ = (selector) => document.querySelector(selector);
const AMPLIFY = 8;
const DOWNLOAD_PAUSE_MS = 150;

translate(document);
const client = new Client(new URL('./worker.js', import.meta.url));
const status = $('#status');
let formats = [];
let dithers = [];
let presets = [];
const pictures = []; // { id, name, width, height, original, done }
let nextPicture = 1;
const picked = { A: null, B: null };
let showing = 'A';
const views = new Map(); // "picture/format/dither" -> { image, diff }

const table = new ResultTable($('#results'), pick);
const panes = new Panes($('#compare'), point);
panes.onZoom = (zoom) => {
  $('#zoom').value = ZOOMS.indexOf(zoom) + 1;
  $('#zoom-value').textContent = say('zoomValue', { zoom: zoom >= 1 ? zoom : `1/${1 / zoom}` });
};
$('#zoom').max = ZOOMS.length;
$('#zoom').addEventListener('input', (event) => panes.setZoom(Number(event.target.value) - 1));
panes.onZoom(panes.zoom);

function message(text) {
  const item = document.createElement('li');
  item.textContent = text;
  $('#messages').append(item);
}

// The reason a picture failed, in the page's language where the worker gave its kind.
function reason(error) {
  if (error.code === 'decode') return say('decode');
  if (error.code === 'size') return say('size', error.details);
  if (error.message === 'out of memory') return say('memory');
  if (error.code === 'lz4') return say('noLz4');
  return error.message;
}

// The form's choices: quelvane-cli's option values, first its default, with their texts; the
// library's code of each is its position.
const choices = {
  emit: [['bmp', 'emitBmp'], ['raw', 'emitRaw'], ['c', 'emitC'], ['bin', 'emitBin'], ['arduino', 'emitArduino'],
         ['gba', 'emitGba']],
  framework: [['none', 'frameworkNone'], ['lvgl9', 'LVGL 9'], ['lvgl8', 'LVGL 8']],
  compress: [['none', 'compressNone'], ['rle', 'compressRle'], ['lz4', 'compressLz4']],
  'bmp-header': [['window', 'headerWindow'], ['compatible', 'headerCompatible']],
  rows: [['top-down', 'topDown'], ['bottom-up', 'bottomUp']],
  'byte-order': [['le', 'little'], ['be', 'big']],
};
for (const [id, list] of Object.entries(choices)) {
  $(`#${id}`).replaceChildren(...list.map(([value, text]) => new Option(text.startsWith('LVGL') ? text : say(text), value)));
}

// The colours the open pictures are converted with: quelvane-cli's --background (black
// unless given) and --key-colour (none unless given), 0xRRGGBB.
let colour = { background: 0, key: null };

// The output form as the worker's encoder takes it, from the controls, with the colours.
function formOptions() {
  return {
    ...colour,
    emit: $('#emit').value,
    bmpHeader: $('#bmp-header').selectedIndex,
    rows: $('#rows').selectedIndex,
    byteOrder: $('#byte-order').selectedIndex,
    bytes: $('#bytes').checked,
    name: $('#name').value.trim(),
    ...frameworkOptions(),
  };
}

// A framework only for the forms that have one, compression only for LVGL 9: a choice the
// form hides does not apply.
function frameworkOptions() {
  const framework = ['c', 'bin'].includes($('#emit').value) ? $('#framework').value : 'none';
  return { framework, compress: framework === 'lvgl9' ? $('#compress').value : 'none' };
}

const extensions = { bmp: 'bmp', raw: 'raw', c: 'h', bin: 'bin', arduino: 'h', gba: 'h' };

// As quelvane-cli names it: LVGL's C file ends in .c.
function fileName(picture, options) {
  const dot = picture.name.lastIndexOf('.');
  const extension = options.emit === 'c' && options.framework !== 'none' ? 'c' : extensions[options.emit];
  return `${dot > 0 ? picture.name.slice(0, dot) : picture.name}.${extension}`;
}

function fillSelect(select, names) {
  select.replaceChildren(...names.map((name) => new Option(name, name)));
}

// Only the options the chosen form reads, as quelvane-cli takes them: data-for lists the
// forms, data-framework the one framework (or none) an option is for.
function showForm() {
  const { emit, framework } = formOptions();
  for (const label of document.querySelectorAll('#output [data-for]')) {
    label.hidden = !label.dataset.for.split(' ').includes(emit) ||
      (label.dataset.framework !== undefined && label.dataset.framework !== framework);
  }
}

// A preset sets the layout, the byte order, the form and the framework; each may be changed
// after it, as an option beside --preset overrides the preset's.
function applyPreset() {
  const preset = presets.find((p) => p.name === $('#preset').value);
  if (!preset) return;
  $('#format').selectedIndex = preset.layout;
  $('#byte-order').selectedIndex = preset.byteOrder;
  $('#emit').value = preset.form;
  $('#framework').value = preset.framework;
  $('#compress').value = 'none';
  showForm();
  measureSizes();
}

async function open(files) {
  for (const file of files) {
    const picture = { id: nextPicture++, name: file.name, done: 0 };
    try {
      await client.request('open', { picture: picture.id, file, options: formOptions() });
      status.textContent = say('converted', { name: file.name, total: formats.length * dithers.length });
    } catch (error) {
      message(say('failed', { name: file.name, reason: reason(error) }));
      const index = pictures.indexOf(picture);
      if (index >= 0) pictures.splice(index, 1);
      table.remove(picture.id);
      client.request('close', { picture: picture.id });
      continue;
    }
  }
  $('#download').disabled = pictures.length === 0;
}

client.on('opened', (data) => {
  const picture = { id: data.picture, name: data.name, width: data.width, height: data.height,
                    original: data.original };
  pictures.push(picture);
  if (!picked.A) pick({ picture: picture.id, format: $('#format').selectedIndex, dither: $('#dither').selectedIndex }, 'A');
});

client.on('result', (data) => {
  const picture = pictures.find((p) => p.id === data.picture);
  table.add({ ...data, pictureName: picture.name, formatName: formats[data.format],
              ditherName: dithers[data.dither] });
  status.textContent = say('converting', { name: picture.name, done: data.done, total: data.total });
});

// Downloads the chosen layout, mode and form of every picture, one after another.
async function download() {
  const options = formOptions();
  const format = $('#format').selectedIndex;
  const dither = $('#dither').selectedIndex;
  const button = $('#download');
  button.disabled = true;
  let done = 0;
  for (const picture of [...pictures]) {
    status.textContent = say('downloading', { done: done + 1, total: pictures.length });
    try {
      const { bytes } = await client.request('encode', { picture: picture.id, format, dither, options });
      save(new Blob([bytes], { type: 'application/octet-stream' }), fileName(picture, options));
      ++done;
      // Chromium drops the downloads a page starts in quick succession past the tenth; a
      // pause after each file keeps every one.
      await new Promise((resolve) => setTimeout(resolve, DOWNLOAD_PAUSE_MS));
    } catch (error) {
      message(say('failed', { name: picture.name, reason: reason(error) }));
    }
  }
  status.textContent = say('downloaded', { total: done });
  button.disabled = false;
}

function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the file once the click's task is over.
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// New sizes of every picture's results in the form now chosen.
async function measureSizes() {
  const options = formOptions();
  for (const picture of [...pictures]) {
    try {
      const { sizes } = await client.request('sizes', { picture: picture.id, options });
      table.sizes(picture.id, sizes, dithers.length);
    } catch (error) {
      message(say('failed', { name: picture.name, reason: reason(error) }));
    }
  }
}

// The colour a field gives as quelvane-cli takes it, #RRGGBB, as 0xRRGGBB: `empty` for an
// empty field, undefined for a text that is no colour.
function colourIn(field, empty) {
  const text = field.value.trim();
  if (text === '') return empty;
  return /^#[0-9A-Fa-f]{6}$/.test(text) ? parseInt(text.slice(1), 16) : undefined;
}

// A new background or key colour: every open picture converted again in it.
async function colourChanged(event) {
  const value = colourIn(event.target, event.target.id === 'background' ? 0 : null);
  if (value === undefined) {
    message(say('notColour', { text: event.target.value.trim() }));
    return;
  }
  const next = { ...colour, [event.target.id === 'background' ? 'background' : 'key']: value };
  if (next.background === colour.background && next.key === colour.key) return;
  colour = next;
  for (const view of views.values()) {
    view.image.close();
    view.diff.close();
  }
  views.clear();
  for (const picture of [...pictures]) {
    table.remove(picture.id);
    try {
      await client.request('recolour', { picture: picture.id, options: formOptions() });
      status.textContent = say('converted', { name: picture.name, total: formats.length * dithers.length });
    } catch (error) {
      message(say('failed', { name: picture.name, reason: reason(error) }));
    }
  }
  refresh();
}

client.on('recoloured', (data) => {
  const picture = pictures.find((p) => p.id === data.picture);
  if (picture) picture.original = data.original;
});

// `record` (picture, format, dither) becomes A or B and is shown.
function pick(record, which) {
  picked[which] = { picture: record.picture, format: record.format, dither: record.dither };
  showing = which;
  table.mark(picked);
  refresh();
}

async function viewOf(shown) {
  const key = `${shown.picture}/${shown.format}/${shown.dither}`;
  if (!views.has(key)) {
    const { image, diff } = await client.request('view', { ...shown, amplify: AMPLIFY });
    // Two results are kept: the A and the B that Space flips between.
    for (const [k, view] of views) {
      if (![picked.A, picked.B].some((p) => p && k === `${p.picture}/${p.format}/${p.dither}`)) {
        view.image.close();
        view.diff.close();
        views.delete(k);
      }
    }
    views.set(key, { image, diff });
  }
  return views.get(key);
}

async function refresh() {
  const shown = picked[showing] ?? picked.A;
  if (!shown) return;
  const picture = pictures.find((p) => p.id === shown.picture);
  if (!picture) return;
  try {
    const view = await viewOf(shown);
    if (shown !== (picked[showing] ?? picked.A)) return;
    panes.show({ original: picture.original, result: view.image, difference: view.diff }, {
      original: `${say('original')}: ${picture.name}`,
      result: say('shows', { which: picked.B ? showing : say('result'),
                             format: formats[shown.format], dither: dithers[shown.dither] }),
      difference: say('difference', { amplify: AMPLIFY }),
    });
  } catch (error) {
    message(say('failed', { name: picture.name, reason: reason(error) }));
  }
}

let inspecting = null;
async function point(x, y) {
  const shown = picked[showing] ?? picked.A;
  if (x === undefined || !shown) {
    $('#inspector').textContent = '';
    return;
  }
  inspecting = { x, y };
  const asked = inspecting;
  try {
    const pixel = await client.request('inspect', { ...shown, x, y });
    if (asked === inspecting) $('#inspector').textContent = inspection(pixel, pixel.layout);
  } catch {
    $('#inspector').textContent = '';
  }
}

document.addEventListener('keydown', (event) => {
  if (event.target.matches('input[type=text], select')) return;
  if (event.key === ' ' && picked.A) {
    event.preventDefault();
    showing = showing === 'A' && picked.B ? 'B' : 'A';
    refresh();
  } else if (event.key === '+' || event.key === '=') {
    panes.setZoom(panes.zoomIndex + 1);
  } else if (event.key === '-') {
    panes.setZoom(panes.zoomIndex - 1);
  }
});

// Pictures dropped anywhere on the page open, rather than the browser leaving the page for
// the first of them.
const drop = $('#drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  open([...event.dataTransfer.files]);
});
$('#file').addEventListener('change', (event) => {
  open([...event.target.files]);
  event.target.value = '';
});
$('#download').addEventListener('click', download);
for (const id of ['#emit', '#framework']) {
  $(id).addEventListener('change', () => { showForm(); measureSizes(); });
}
$('#preset').addEventListener('change', applyPreset);
for (const id of ['#background', '#key-colour']) $(id).addEventListener('change', colourChanged);
for (const id of ['#bmp-header', '#rows', '#byte-order', '#bytes', '#name', '#compress']) {
  $(id).addEventListener('change', measureSizes);
}
showForm();

// Kept for use offline once loaded; a browser or host without service workers just goes on.
navigator.serviceWorker?.register('offline.js').catch(() => {});

client.request('hello').then((ready) => {
  formats = ready.formats;
  dithers = ready.dithers;
  fillSelect($('#format'), formats);
  fillSelect($('#dither'), dithers);
  presets = ready.presets;
  $('#preset').replaceChildren(new Option(say('presetNone'), ''),
                               ...presets.map((p) => new Option(`${p.name}: ${p.target}`, p.name)));
  // quelvane-cli's defaults: the first layout, no dither.
  $('#format').selectedIndex = 0;
  $('#dither').selectedIndex = 0;
  status.textContent = say('ready', { formats: formats.length, dithers: dithers.length });
  document.body.dataset.ready = 'true';
}, (error) => {
  status.textContent = error.message;
});
