// The kit's web page: files given to the page become drive C: of a program compiled to
// WebAssembly, which runs in a fresh instance of its module at every Start, its screen on the
// canvas, its console text under it and its FM chip on the page's sound.
'use strict';

const kChipRateHz = 49716;  // the FM chip's own rate: the sound context runs at it
// The speaker starts once this much is queued (150 ms), and again after it ran dry: enough for
// the page's thread to be busy for a while (a large file read, a page under load) without a
// gap in the sound, at the price of the sound coming that much after the picture.
const kCushionSamples = Math.round(kChipRateHz * 0.15);
const kPrograms = ['showplay', 'fmtune', 'pageload13', 'pageload14', 'pageload23', 'pageload24'];

// ---- Files: one list of { path, data }, paths with '/' between folders, as drive C: holds them.

// A name from files.txt or a dropped folder that may go onto drive C:, or null: no absolute
// paths, no drive letters or addresses, no '..', nothing empty.
function safeRelativePath(name) {
  const path = name.trim().replace(/\\/g, '/');
  if (path === '' || path.startsWith('/') || /^[A-Za-z]:/.test(path) || path.includes('://')) {
    return null;
  }
  const parts = path.split('/');
  if (parts.some((part) => part === '' || part === '.' || part === '..')) return null;
  return parts.join('/');
}

// A whole folder given alone becomes the drive itself.
function dropCommonFolder(entries) {
  if (entries.length === 0) return entries;
  const first = entries[0].path.split('/')[0];
  if (!entries.every((e) => e.path.includes('/') && e.path.split('/')[0] === first)) return entries;
  return entries.map((e) => ({ path: e.path.slice(first.length + 1), data: e.data }));
}

async function readFileList(fileList) {
  const entries = [];
  for (const file of fileList) {
    const path = safeRelativePath(file.webkitRelativePath || file.name);
    if (path) entries.push({ path, data: new Uint8Array(await file.arrayBuffer()) });
  }
  return dropCommonFolder(entries);
}

function readEntry(entry, prefix, out) {
  return new Promise((resolve) => {
    if (entry.isFile) {
      entry.file(async (file) => {
        out.push({ path: prefix + entry.name, data: new Uint8Array(await file.arrayBuffer()) });
        resolve();
      }, () => resolve());
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const all = [];
      const more = () => reader.readEntries(async (batch) => {
        if (batch.length === 0) {
          for (const child of all) await readEntry(child, prefix + entry.name + '/', out);
          resolve();
        } else {
          all.push(...batch);
          more();
        }
      }, () => resolve());
      more();
    } else {
      resolve();
    }
  });
}

async function readDrop(dataTransfer) {
  const entries = [];
  const items = [...dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
  if (items.some((item) => item)) {
    for (const item of items) if (item) await readEntry(item, '', entries);
  } else {
    return readFileList(dataTransfer.files);
  }
  return dropCommonFolder(entries.filter((e) => safeRelativePath(e.path) !== null));
}

// The files a show kept beside the page lists in its files.txt, one name a line. Only the
// page's own site is asked.
async function fetchShow(show) {
  const base = new URL(show.endsWith('/') ? show : show + '/', location.href);
  if (base.origin !== location.origin || show.split(/[\\/]/).includes('..') ||
      /^[a-z][a-z0-9+.-]*:/i.test(show) || /^[\\/]/.test(show)) {
    throw new Error(`the show ${show} is not a folder beside this page`);
  }
  const listing = await fetch(new URL('files.txt', base));
  if (!listing.ok) throw new Error(`the show's files.txt cannot be read (${listing.status})`);
  const entries = [];
  for (const line of (await listing.text()).split(/\r?\n/)) {
    if (line.trim() === '') continue;
    const path = safeRelativePath(line);
    if (!path) throw new Error(`files.txt names ${line.trim()}, which is not a file of the show`);
    const response = await fetch(new URL(path.split('/').map(encodeURIComponent).join('/'), base));
    if (!response.ok) throw new Error(`${path} cannot be read (${response.status})`);
    entries.push({ path, data: new Uint8Array(await response.arrayBuffer()) });
  }
  return entries;
}

// ---- Command lines.

function splitCommandLine(text) {
  const words = [];
  let word = null;
  let quote = null;
  for (const c of text) {
    if (quote) {
      if (c === quote) quote = null; else word += c;
    } else if (c === '"' || c === "'") {
      quote = c;
      word = word ?? '';
    } else if (/\s/.test(c)) {
      if (word !== null) words.push(word);
      word = null;
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

function quoted(word) {
  return /[\s"']/.test(word) ? `"${word}"` : word;
}

// What each program is given when the visitor has not said: showplay the one script there is,
// else the files in order; fmtune the music file and its bank; a page loader mode 10h.
function defaultCommandLine(program, entries) {
  const names = entries.map((e) => e.path);
  if (program === 'showplay') {
    const scripts = names.filter((n) => /\.txt$/i.test(n) && !n.includes('/') && n.toLowerCase() !== 'files.txt');
    if (scripts.length === 1) return '@' + quoted(scripts[0]);
    return names.filter((n) => !/\.txt$/i.test(n)).map(quoted).join(' ');
  }
  if (program === 'fmtune') {
    const music = names.find((n) => /\.mus$/i.test(n));
    const bank = names.find((n) => /\.bnk$/i.test(n));
    return [music, bank].filter(Boolean).map(quoted).join(' ');
  }
  return '--video-mode 10';
}

// ---- One run: a new module instance, the files on its drive C:, its main with the command line.

const compiled = {};
const factories = {};

function loadFactory(name) {
  if (!factories[name]) {
    factories[name] = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = name + '.js';
      script.onload = () => resolve(window['create_' + name]);
      script.onerror = () => reject(new Error(`${name}.js cannot be loaded`));
      document.head.appendChild(script);
    });
  }
  return factories[name];
}

function compiledModule(name) {
  if (!compiled[name]) {
    compiled[name] = fetch(name + '.wasm').then((response) => {
      if (!response.ok) throw new Error(`${name}.wasm cannot be loaded (${response.status})`);
      return WebAssembly.compileStreaming(response);
    });
  }
  return compiled[name];
}

async function newInstance(name, hooks) {
  const [factory, wasm] = await Promise.all([loadFactory(name), compiledModule(name)]);
  return factory({
    noInitialRun: true,
    print: (text) => hooks.console(text, false),
    printErr: (text) => hooks.console(text, true),
    onAbort: (what) => hooks.aborted(what),
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance));
      return {};
    },
    kitPage: hooks,
  });
}

function writeDrive(m, entries) {
  m.FS.mkdir('/c');
  for (const entry of entries) {
    const parts = entry.path.split('/');
    let folder = '/c';
    for (const part of parts.slice(0, -1)) {
      folder += '/' + part;
      if (!m.FS.analyzePath(folder).exists) m.FS.mkdir(folder);
    }
    m.FS.writeFile('/c/' + entry.path, entry.data);
  }
  m.FS.mkdir('/out');
  m.FS.chdir('/c');
}

function readOutput(m, path) {
  return m.FS.analyzePath(path).exists ? m.FS.readFile(path, { encoding: 'utf8' }) : '';
}

// Runs `then` as soon as the page has done what is waiting, with none of the delay browsers add
// to a zero timeout set from a timeout.
const soonChannel = new MessageChannel();
const soonQueue = [];
soonChannel.port1.onmessage = () => soonQueue.shift()();
function soon(then) {
  soonQueue.push(then);
  soonChannel.port2.postMessage(0);
}

// Runs `program` once. `hooks.picture`, `hooks.samples` and `hooks.console` get what it shows,
// plays and prints; the promise gives its exit status and (headless) its frame log and the
// display's state at the end.
async function runProgram({ program, args, headless, duration, entries, hooks }) {
  if (!kPrograms.includes(program)) throw new Error(`no program ${program}`);
  let ended;
  const done = new Promise((resolve) => { ended = resolve; });
  const page = Object.assign({}, hooks, { ended: (status) => ended(status), soon });
  page.aborted = (what) => {
    hooks.console(`${program}: internal error: ${what}`, true);
    ended(70);
  };
  const m = await newInstance(program, page);
  writeDrive(m, entries);
  const hostOptions = headless
    ? ['--headless', '--duration', String(duration), '--frame-log', '/out/frame.log',
       '--video-state', '/out/video-state.txt']
    : [];
  const run = { module: m };
  hooks.started?.(run);
  m.callMain([...hostOptions, ...args]);
  const status = await done;
  return {
    status,
    frameLog: headless ? readOutput(m, '/out/frame.log') : '',
    videoState: headless ? readOutput(m, '/out/video-state.txt') : '',
  };
}

// The sample show, made by the sample maker's own code in a module of its own.
async function makeSampleShow(consoleLine) {
  let ended;
  const done = new Promise((resolve) => { ended = resolve; });
  const hooks = { console: consoleLine, aborted: (what) => ended(-1) };
  const m = await newInstance('makeshow', hooks);
  const printed = [];
  hooks.console = (text, error) => { if (error) consoleLine(text, true); else printed.push(text); };
  m.FS.mkdir('/sample');
  const status = m.callMain(['/sample']);
  if (status !== 0) throw new Error(`the sample maker ended with status ${status}`);
  const entries = [];
  for (const name of m.FS.readdir('/sample')) {
    if (name === '.' || name === '..') continue;
    entries.push({ path: name, data: m.FS.readFile('/sample/' + name) });
  }
  entries.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return entries;
}

// ---- The screen: pictures at the screen's own size, shown at 4:3 with square-edged scaling.

class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.image = null;
    this.pending = null;
    this.shown = 0;
  }

  // Called between the program's turns: the pixels are the module's memory, copied now and
  // put on the canvas at the display's next refresh (the screen's 70 Hz shown at the browser's
  // own rate; a picture overtaken before then is never drawn).
  picture(pixels, width, height, mode, frame, timeMs) {
    if (!this.pending || this.pending.width !== width || this.pending.height !== height) {
      this.pending = { width, height, pixels: new Uint32Array(width * height) };
    }
    this.pending.pixels.set(pixels);
    Object.assign(this.pending, { mode, frame, timeMs, fresh: true });
    if (!this.scheduled) {
      this.scheduled = true;
      requestAnimationFrame(() => this.draw());
    }
  }

  draw() {
    this.scheduled = false;
    const p = this.pending;
    if (!p || !p.fresh) return;
    p.fresh = false;
    if (!this.image || this.image.width !== p.width || this.image.height !== p.height) {
      this.image = new ImageData(p.width, p.height);
      this.canvas.width = p.width;
      this.canvas.height = p.height;
    }
    const out = new Uint32Array(this.image.data.buffer);
    const pixels = p.pixels;
    for (let i = 0; i < out.length; i++) {
      const v = pixels[i];
      // 0xAARRGGBB as the bytes R, G, B, A.
      out[i] = 0xFF000000 | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >>> 16) & 0xFF);
    }
    this.context.putImageData(this.image, 0, 0);
    this.canvas.dataset.frame = String(p.frame);
    this.canvas.dataset.timeMs = p.timeMs.toFixed(6);
    this.canvas.dataset.mode = p.mode.toString(16).padStart(2, '0');
    this.shown += 1;
  }

  png() {
    return new Promise((resolve) => this.canvas.toBlob(resolve, 'image/png'));
  }
}

// ---- Sound: an AudioWorklet at the chip's rate, fed with the samples as they are made.

class Speaker {
  static async open() {
    if (!window.isSecureContext || !window.AudioWorkletNode) {
      return { speaker: null, note: 'No sound: a web page plays sound only over https or from localhost.' };
    }
    try {
      const context = new AudioContext({ sampleRate: kChipRateHz, latencyHint: 'interactive' });
      await context.audioWorklet.addModule('audio.js');
      const node = new AudioWorkletNode(context, 'kit-speaker', {
        numberOfInputs: 0, outputChannelCount: [1],
        processorOptions: { cushionSamples: kCushionSamples },
      });
      node.connect(context.destination);
      if (context.state === 'running') return { speaker: new Speaker(context, node), note: '' };
      // A page that started by itself (a show named in the address) may sound only once the
      // visitor has touched it.
      const resume = () => context.resume().then(() => note(''));
      context.resume();
      for (const event of ['pointerdown', 'keydown']) document.addEventListener(event, resume, { once: true });
      return { speaker: new Speaker(context, node), note: 'The sound starts at the first click or key on the page.' };
    } catch (error) {
      return { speaker: null, note: `No sound: ${error.message}` };
    }
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
  }

  samples(int16) {
    const chunk = new Float32Array(int16.length);
    for (let i = 0; i < int16.length; i++) chunk[i] = int16[i] / 32768;
    this.node.port.postMessage({ samples: chunk }, [chunk.buffer]);
  }

  // After the run: the rest of its sound played out, then closed; how playing went.
  async close() {
    const report = new Promise((resolve) => { this.node.port.onmessage = (event) => resolve(event.data); });
    this.node.port.postMessage({ end: true });
    const result = await report;
    await this.context.close();
    return result;
  }
}

// ---- The page.

function $(id) {
  return document.getElementById(id);
}

const page = {
  entries: [],
  run: null,      // the run in progress: { module }
  screen: null,
  lastRun: null,  // what the last run gave, for tests and the curious
  runs: 0,
};

function consoleLine(text, error) {
  const panel = $('console');
  const line = document.createElement('span');
  if (error) line.className = 'err';
  line.textContent = text + '\n';
  panel.appendChild(line);
  panel.scrollTop = panel.scrollHeight;
}

function note(text) {
  $('note').textContent = text;
  $('note').hidden = text === '';
}

function setEntries(entries, keepArgs) {
  page.entries = entries;
  const list = $('file-list');
  list.textContent = '';
  for (const e of entries) {
    const item = document.createElement('li');
    item.textContent = `C:\\${e.path.replace(/\//g, '\\')} (${e.data.length} bytes)`;
    list.appendChild(item);
  }
  if (!keepArgs) $('args').value = defaultCommandLine($('program').value, entries);
}

function callWithString(m, name, text, ...rest) {
  const bytes = new TextEncoder().encode(text + '\0');
  const at = m._malloc(bytes.length);
  m.HEAPU8.set(bytes, at);
  const answer = m['_' + name](at, ...rest);
  m._free(at);
  return answer;
}

async function start({ headless = false, duration = 600 } = {}) {
  if (page.run) return null;
  const program = $('program').value;
  const args = splitCommandLine($('args').value);
  $('status').value = '';
  $('start').disabled = true;
  $('stop').disabled = false;
  $('console').textContent = '';
  let speaker = null;
  let samples = null;
  if (!headless) {
    const opened = await Speaker.open();
    speaker = opened.speaker;
    note(opened.note);
  } else {
    samples = [];
  }
  const startedAt = performance.now();
  let firstPictureMs = null;
  const hooks = {
    console: consoleLine,
    picture: (pixels, width, height, mode, frame, timeMs) => {
      if (firstPictureMs === null) firstPictureMs = performance.now() - startedAt;
      page.screen.picture(pixels, width, height, mode, frame, timeMs);
    },
    samples: (int16) => {
      if (speaker) speaker.samples(int16);
      else if (samples) samples.push(new Int16Array(int16));
    },
    started: (run) => { page.run = run; },
  };
  let result;
  try {
    result = await runProgram({ program, args, headless, duration, entries: page.entries, hooks });
  } catch (error) {
    consoleLine(`${program}: ${error.message}`, true);
    result = { status: 70, frameLog: '', videoState: '' };
  }
  const wallMs = performance.now() - startedAt;
  page.screen.draw();  // the last picture, without waiting for the display
  const audio = speaker ? await speaker.close() : null;
  page.run = null;
  page.runs += 1;
  page.lastRun = { program, args, headless, status: result.status, wallMs, firstPictureMs,
                   audio, samples: samples ? concatSamples(samples) : null };
  $('frame-log').textContent = result.frameLog;
  $('video-state').textContent = result.videoState;
  $('status').value = String(result.status);
  document.body.dataset.runs = String(page.runs);
  $('start').disabled = false;
  $('stop').disabled = true;
  return page.lastRun;
}

function concatSamples(chunks) {
  const all = new Int16Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}

function sendKey(event) {
  if (!page.run) return;
  const m = page.run.module;
  if (callWithString(m, 'kitKey', event.key, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0)) {
    event.preventDefault();
  }
}

async function savePng() {
  const blob = await page.screen.png();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = 'screen.png';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function fullscreen() {
  const screen = $('screen');
  if (document.fullscreenElement) {
    await document.exitFullscreen();
    return;
  }
  await screen.requestFullscreen();
  $('canvas').focus();
  // Where the browser offers it, Esc in fullscreen goes to the program, not to the browser
  // (holding Esc still leaves fullscreen).
  if (navigator.keyboard && navigator.keyboard.lock) {
    navigator.keyboard.lock(['Escape']).catch(() => {});
  }
}

function wire() {
  page.screen = new Screen($('canvas'));
  $('files').addEventListener('change', async (e) => setEntries(await readFileList(e.target.files)));
  $('folder').addEventListener('change', async (e) => setEntries(await readFileList(e.target.files)));
  const drop = $('drop');
  for (const target of [drop, $('screen')]) {
    target.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
    target.addEventListener('dragleave', () => drop.classList.remove('over'));
    target.addEventListener('drop', async (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      setEntries(await readDrop(e.dataTransfer));
    });
  }
  $('program').addEventListener('change', () => {
    $('args').value = defaultCommandLine($('program').value, page.entries);
  });
  $('sample').addEventListener('click', async () => {
    $('program').value = 'showplay';
    setEntries(await makeSampleShow(consoleLine));
    $('canvas').focus();
    start();
  });
  $('start').addEventListener('click', () => {
    $('canvas').focus();
    start(page.headless ?? {});
  });
  $('play').addEventListener('click', () => {
    $('play').hidden = true;
    $('canvas').focus();
    start().then(() => { $('play').hidden = false; });
  });
  $('stop').addEventListener('click', () => {
    if (page.run) page.run.module._kitStop();
  });
  $('fullscreen').addEventListener('click', fullscreen);
  $('png').addEventListener('click', savePng);
  const canvas = $('canvas');
  canvas.addEventListener('keydown', sendKey);
  canvas.addEventListener('mousedown', (e) => {
    canvas.focus();
    if (page.run && (e.button === 0 || e.button === 2)) {
      page.run.module._kitClick(e.button === 2 ? 1 : 0);
      e.preventDefault();
    }
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
}

// The address may name a show kept beside the page and how to play it:
// ?show=FOLDER/&program=NAME&args=LINE, &embed=1 for the picture and a play button alone,
// &headless=1&duration=S to run it at once without pacing, for tests and batch checks.
async function fromAddress() {
  const params = new URLSearchParams(location.search);
  const program = params.get('program');
  if (program) {
    if (!kPrograms.includes(program)) {
      note(`No program ${program}: the page has ${kPrograms.join(', ')}.`);
      return;
    }
    $('program').value = program;
  }
  const embed = params.get('embed') === '1';
  if (embed) document.body.classList.add('embed');
  try {
    if (params.get('show') !== null) {
      setEntries(await fetchShow(params.get('show')), false);
    } else if (params.get('sample') === '1') {
      setEntries(await makeSampleShow(consoleLine), false);
    }
  } catch (error) {
    note(`The show cannot be loaded: ${error.message}`);
    $('status').value = '2';
    return;
  }
  if (params.get('args') !== null) $('args').value = params.get('args');
  if (params.get('headless') === '1') {
    const duration = Number(params.get('duration') ?? '600');
    page.headless = { headless: true, duration: Number.isFinite(duration) && duration >= 0 ? duration : 600 };
    await start(page.headless);
  } else if (embed) {
    $('play').hidden = false;
  } else if (params.get('show') !== null) {
    $('canvas').focus();
    start();
  }
}

wire();
window.kit = { page, start, runProgram, makeSampleShow, safeRelativePath, splitCommandLine,
               defaultCommandLine };
fromAddress();
