// SPDX-License-Identifier: MIT
// The page's texts in English and Chinese; the browser's language picks them. `{name}` in a
// text is filled in by `say`.
const texts = {
  en: {
    title: 'Quelvane: 16-bit pictures in the browser',
    privacy: 'Pictures are converted on this machine: nothing is uploaded.',
    pictures: 'Pictures',
    drop: 'Drop pictures here, or choose them:',
    format: 'Layout',
    dither: 'Mode',
    emit: 'Form',
    emitBmp: '16-bit BMP',
    emitRaw: 'raw words',
    emitC: 'C header',
    bmpHeader: 'BMP header',
    headerWindow: 'window (56 bytes)',
    headerCompatible: 'compatible (40 bytes and masks)',
    rows: 'Rows',
    topDown: 'top down',
    bottomUp: 'bottom up',
    byteOrder: 'Byte order',
    little: 'little-endian',
    big: 'big-endian',
    bytes: 'uint8_t bytes',
    name: 'Array name',
    nameFromFile: 'from the file name',
    download: 'Download',
    loading: 'Loading the converter…',
    ready: 'Ready: {formats} layouts × {dithers} modes.',
    converting: '{name}: {done} of {total} conversions',
    converted: '{name}: {total} conversions done.',
    downloading: 'Downloading {done} of {total}…',
    downloaded: '{total} files downloaded.',
    failed: '{name}: {reason}',
    decode: 'the browser cannot decode it',
    size: '{width} × {height} pixels, over the limit of {max}',
    memory: 'out of memory',
    picture: 'Picture',
    preview: 'Preview',
    time: 'Time (ms)',
    psnr: 'PSNR (dB)',
    meanError: 'Mean error R / G / B',
    outputSize: 'Size (bytes)',
    original: 'Original',
    result: 'Result',
    difference: 'Difference × {amplify}',
    shows: '{which}: {format} {dither}',
    noResult: 'Click a row of the table to show its result.',
    zoom: 'Zoom',
    zoomValue: '{zoom} device pixels a pixel',
    help: 'Click a row for A, Shift+click for B, Space shows the other. Wheel or + and - zoom, dragging pans.',
    position: 'x {x}, y {y}',
    source: 'source',
    word: 'word',
    widened: 'widened',
    error: 'error',
  },
  zh: {
    title: 'Quelvane：在浏览器中生成 16 位图片',
    privacy: '图片在本机转换，不会上传任何内容。',
    pictures: '图片',
    drop: '把图片拖到这里，或选择图片：',
    format: '像素格式',
    dither: '模式',
    emit: '输出格式',
    emitBmp: '16 位 BMP',
    emitRaw: '原始像素字',
    emitC: 'C 头文件',
    bmpHeader: 'BMP 文件头',
    headerWindow: '窗口（56 字节）',
    headerCompatible: '兼容（40 字节加掩码）',
    rows: '行序',
    topDown: '自上而下',
    bottomUp: '自下而上',
    byteOrder: '字节序',
    little: '小端',
    big: '大端',
    bytes: 'uint8_t 字节',
    name: '数组名',
    nameFromFile: '取自文件名',
    download: '下载',
    loading: '正在加载转换器…',
    ready: '就绪：{formats} 种像素格式 × {dithers} 种模式。',
    converting: '{name}：已完成 {done}/{total} 次转换',
    converted: '{name}：{total} 次转换已完成。',
    downloading: '正在下载第 {done}/{total} 个文件…',
    downloaded: '已下载 {total} 个文件。',
    failed: '{name}：{reason}',
    decode: '浏览器无法解码此文件',
    size: '{width} × {height} 像素，超过上限 {max}',
    memory: '内存不足',
    picture: '图片',
    preview: '预览',
    time: '耗时（毫秒）',
    psnr: 'PSNR（dB）',
    meanError: '平均误差 R / G / B',
    outputSize: '大小（字节）',
    original: '原图',
    result: '结果',
    difference: '差异 × {amplify}',
    shows: '{which}：{format} {dither}',
    noResult: '点击表格中的一行以显示其结果。',
    zoom: '缩放',
    zoomValue: '每像素 {zoom} 个设备像素',
    help: '点击一行选为 A，Shift+点击选为 B，空格键切换。滚轮或 + 和 - 缩放，拖动平移。',
    position: 'x {x}，y {y}',
    source: '原色',
    word: '像素字',
    widened: '展宽',
    error: '误差',
  },
};

// The language of the texts: Chinese for any zh* language the browser prefers first.
export const language = (navigator.languages?.[0] ?? navigator.language ?? 'en')
  .toLowerCase().startsWith('zh') ? 'zh' : 'en';

export function say(key, values = {}) {
  const text = texts[language][key] ?? texts.en[key];
  return text.replace(/\{(\w+)\}/g, (_, name) => String(values[name]));
}

// Fills every element with data-text="key" with its text, and sets the document's language.
export function translate(root) {
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  for (const element of root.querySelectorAll('[data-text]')) {
    element.textContent = say(element.dataset.text);
  }
  for (const element of root.querySelectorAll('[data-placeholder]')) {
    element.placeholder = say(element.dataset.placeholder);
  }
}
