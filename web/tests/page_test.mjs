// The kit's web page in a real Chromium, against the native programs of the plain build:
//   node page_test.mjs SITE_FOLDER NATIVE_BUILD_FOLDER
// Exits 77 (skipped) only when no Chromium can start here.
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { chromiumFlags, findChromium, kSkipped, launch, runCases, serve, tempFolder } from './browser.mjs';

const [site, build] = process.argv.slice(2).map((p) => path.resolve(p));
if (!site || !build) {
  console.error('usage: node page_test.mjs SITE_FOLDER NATIVE_BUILD_FOLDER');
  process.exit(2);
}
const native = {
  showplay: path.join(build, 'showplay/showplay'),
  fmtune: path.join(build, 'fmtune/fmtune'),
  pageload13: path.join(build, 'pageload/pageload13'),
  makeshow: path.join(build, 'tools/makeshow/makeshow'),
};

function assertEqual(actual, expected, what) {
  if (actual === expected) return;
  const a = String(actual).split('\n');
  const e = String(expected).split('\n');
  let line = 0;
  while (line < a.length && a[line] === e[line]) line += 1;
  throw new Error(`${what} differs at line ${line + 1}:\n  page:   ${a[line]}\n  native: ${e[line]}`);
}

function assertTrue(condition, what) {
  if (!condition) throw new Error(what);
}

// A native run in `folder`: its status, standard output and error, and the files it wrote.
function runNative(program, args, folder) {
  const result = spawnSync(native[program], args, { cwd: folder, encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// The samples of a WAV file's data chunk, found by walking its chunks.
function wavSamples(file) {
  const bytes = readFileSync(file);
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error(`${file} is not a WAV file`);
  }
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'data') {
      return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file} has no data chunk`);
}

// A show folder under `shows` with the files.txt the page reads.
function showFolder(shows, name, files) {
  const folder = path.join(shows, name);
  mkdirSync(folder, { recursive: true });
  const names = [];
  for (const [file, data] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
    writeFileSync(path.join(folder, file), data);
    names.push(file);
  }
  writeFileSync(path.join(folder, 'files.txt'), names.join('\n') + '\n');
  return folder;
}

function filesOf(folder) {
  const files = {};
  for (const name of readdirSync(folder)) files[name] = readFileSync(path.join(folder, name));
  return files;
}

// What the canvas shows now, kept in the page under `name` (the pixels stay there: carrying them
// out would hold up the page's thread, and its sound, while a run plays), and the retrace they
// are from.
function canvasNow(page, name = 'now') {
  return page.evaluate((key) => {
    const canvas = document.getElementById('canvas');
    window.kitTestShots = window.kitTestShots ?? {};
    window.kitTestShots[key] = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { frame: canvas.dataset.frame, timeMs: canvas.dataset.timeMs };
  }, name);
}

// The first pixel in rows [top, bottom) where the canvas picture kept as `name` differs from a
// PNG of the site (decoded by the browser), or 'none'.
function compareWithPng(page, name, url, top, bottom) {
  return page.evaluate(async ([key, address, first, last]) => {
    const shot = window.kitTestShots[key];
    const bitmap = await createImageBitmap(await (await fetch(address)).blob());
    if (bitmap.width !== shot.width || bitmap.height !== shot.height) {
      return `sizes ${shot.width}x${shot.height} and ${bitmap.width}x${bitmap.height}`;
    }
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const expected = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    for (let i = first * shot.width * 4; i < last * shot.width * 4; i += 4) {
      for (let c = 0; c < 3; c++) {
        if (shot.data[i + c] !== expected[i + c]) {
          const pixel = i / 4;
          return `x=${pixel % shot.width} y=${Math.floor(pixel / shot.width)}: ` +
                 `${shot.data.slice(i, i + 3)} against ${expected.slice(i, i + 3)}`;
        }
      }
    }
    return 'none';
  }, [name, url, top, bottom]);
}

const { browser, reason } = await launch();
if (!browser) {
  console.log(`skipped: ${reason}`);
  process.exit(kSkipped);
}

const shows = tempFolder('kit-shows-');
const { server, origin } = await serve(site, shows);
const sample = path.join(shows, 'sample-native');
execFileSync(native.makeshow, [sample]);
writeFileSync(path.join(sample, 'files.txt'), readdirSync(sample).join('\n') + '\n');

// Every request the pages make, to hold them to the site's own origin.
const requests = [];
browser.on('request', (request) => requests.push(request.url()));

async function headlessPage(query) {
  const page = await browser.newPage();
  const messages = [];
  page.on('console', (m) => messages.push(m.text()));
  page.on('pageerror', (e) => messages.push(`page error: ${e.message}`));
  await page.goto(`${origin}/?${query}`);
  try {
    await page.waitForFunction(() => document.body.dataset.runs === '1', null, { timeout: 60000 });
  } catch (error) {
    throw new Error(`the headless run did not end: ${messages.join(' | ')}`);
  }
  return page;
}

async function results(page) {
  return page.evaluate(() => ({
    frameLog: document.getElementById('frame-log').textContent,
    videoState: document.getElementById('video-state').textContent,
    status: document.getElementById('status').value,
    console: document.getElementById('console').textContent,
  }));
}

const nativeShow = (() => {
  const log = path.join(tempFolder('kit-native-'), 'frames.txt');
  const run = runNative('showplay', ['--headless', '--duration', '31', '--frame-log', log, '@show.txt'], sample);
  return { ...run, frameLog: readFileSync(log, 'utf8') };
})();

const cases = [
  ['the sample show headless gives the native frame log, twice in one page', async () => {
    const page = await headlessPage('show=shows/sample-native/&program=showplay&args=@show.txt&headless=1&duration=31');
    const first = await results(page);
    assertEqual(first.status, String(nativeShow.status), 'the exit status');
    assertTrue(nativeShow.frameLog.split('\n').length > 100, 'the native frame log is a whole show');
    assertEqual(first.frameLog, nativeShow.frameLog, 'the frame log');
    await page.click('#start');
    await page.waitForFunction(() => document.body.dataset.runs === '2', null, { timeout: 60000 });
    const second = await results(page);
    assertEqual(second.frameLog, nativeShow.frameLog, 'the second run\'s frame log');
    await page.close();
  }],

  ['chromium --dump-dom of the headless form holds the native frame log and status', async () => {
    const address = `${origin}/?show=shows/sample-native/&program=showplay&args=@show.txt&headless=1&duration=31`;
    const dom = await new Promise((resolve, reject) => {
      execFile(findChromium(), [...chromiumFlags(tempFolder('kit-chromium-')), '--virtual-time-budget=60000',
                                '--dump-dom', address],
               { maxBuffer: 64 << 20, timeout: 120000 }, (error, stdout) => (error ? reject(error) : resolve(stdout)));
    });
    const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
    const log = dom.match(/<pre id="frame-log"[^>]*>([^<]*)<\/pre>/);
    const status = dom.match(/<output id="status">([^<]*)<\/output>/);
    assertTrue(log && status, 'the dumped page holds the frame log and the status');
    assertEqual(status[1], String(nativeShow.status), 'the status');
    assertEqual(unescape(log[1]), nativeShow.frameLog, 'the frame log');
  }],

  ['the sample show made in the page is the sample maker\'s', async () => {
    const page = await headlessPage('sample=1&program=showplay&args=@show.txt&headless=1&duration=31');
    const run = await results(page);
    assertEqual(run.frameLog, nativeShow.frameLog, 'the frame log');
    await page.close();
  }],

  ['fmtune\'s samples are the native WAV\'s', async () => {
    const wav = path.join(sample, 'song.wav');
    const nativeRun = runNative('fmtune', ['--headless', '--wav', wav, 'ode.mus', 'kit.bnk'], sample);
    const expected = wavSamples(wav);
    const page = await headlessPage('show=shows/sample-native/&program=fmtune&args=ode.mus%20kit.bnk&headless=1');
    const run = await results(page);
    assertEqual(run.status, String(nativeRun.status), 'the exit status');
    const samples = new Int16Array(Buffer.from(await page.evaluate(() => {
      const bytes = new Uint8Array(window.kit.page.lastRun.samples.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    }), 'base64').buffer);
    assertEqual(samples.length, expected.length, 'the number of samples');
    const first = samples.findIndex((s, i) => s !== expected[i]);
    assertTrue(first === -1, `sample ${first} differs: page ${samples[first]}, native ${expected[first]}`);
    assertTrue(expected.some((s) => Math.abs(s) > 1000), 'the song is not silent');
    await page.close();
  }],

  ['pageload13\'s video state is the native one', async () => {
    const state = path.join(tempFolder('kit-native-'), 'state.txt');
    const nativeRun = runNative('pageload13', ['--headless', '--video-mode', '10', '--video-state', state], sample);
    const page = await headlessPage('show=shows/sample-native/&program=pageload13&args=--video-mode%2010&headless=1');
    const run = await results(page);
    assertEqual(run.status, String(nativeRun.status), 'the exit status');
    assertEqual(run.videoState, readFileSync(state, 'utf8'), 'the video state');
    await page.close();
  }],

  ['a damaged animation and a missing file: the native messages and statuses, the page usable after', async () => {
    const files = filesOf(sample);
    showFolder(shows, 'damaged', { 'plasma.anm': files['plasma.anm'].subarray(0, 700), 'mandel.pcx': files['mandel.pcx'] });
    const folder = path.join(shows, 'damaged');
    const page = await headlessPage('show=shows/damaged/&program=showplay&args=plasma.anm&headless=1&duration=5');
    for (const args of [['plasma.anm'], ['missing.anm'], ['mandel.pcx']]) {
      const log = path.join(tempFolder('kit-native-'), 'frames.txt');
      const nativeRun = runNative('showplay', ['--headless', '--duration', '5', '--frame-log', log, ...args], folder);
      if (args[0] !== 'plasma.anm') {  // the first ran as the page opened
        await page.fill('#args', args.join(' '));
        await page.evaluate(() => window.kit.start({ headless: true, duration: 5 }));
      }
      const run = await results(page);
      assertEqual(run.status, String(nativeRun.status), `${args}: the exit status`);
      assertEqual(run.console, nativeRun.stdout + nativeRun.stderr, `${args}: the messages`);
      assertEqual(run.frameLog, readFileSync(log, 'utf8'), `${args}: the frame log`);
    }
    assertTrue(runNative('showplay', ['--headless', '--duration', '1', 'plasma.anm'], folder).status !== 0,
               'the damaged animation fails natively');
    await page.close();
  }],

  ['a dropped folder with long names, blanks and a script plays as natively', async () => {
    const files = filesOf(sample);
    const folder = path.join(tempFolder('kit-drop-'), 'My Show');
    mkdirSync(path.join(folder, 'Pictures Of Sea'), { recursive: true });
    writeFileSync(path.join(folder, 'Pictures Of Sea', 'The Mandelbrot Set.pcx'), files['mandel.pcx']);
    writeFileSync(path.join(folder, 'waves in plasma.anm'), files['plasma.anm']);
    writeFileSync(path.join(folder, 'play.txt'), 't 2 PICTURES\\THEMANDE.PCX\nt 2 WAVESINP.ANM\n');
    const log = path.join(tempFolder('kit-native-'), 'frames.txt');
    const nativeRun = runNative('showplay', ['--headless', '--duration', '10', '--frame-log', log, '@play.txt'], folder);
    const page = await browser.newPage();
    await page.goto(`${origin}/`);
    await page.setInputFiles('#folder', folder);
    await page.waitForFunction(() => document.getElementById('file-list').children.length === 3);
    const args = await page.inputValue('#args');
    assertEqual(args, '@play.txt', 'the default command line');
    await page.evaluate(() => window.kit.start({ headless: true, duration: 10 }));
    const run = await results(page);
    assertEqual(run.status, String(nativeRun.status), 'the exit status');
    assertEqual(run.frameLog, readFileSync(log, 'utf8'), 'the frame log');
    assertTrue(run.frameLog.split('\n').length > 10, 'the show played');
    await page.close();
  }],

  ['real time: the canvas shows the run\'s frame; Space pauses, a click goes back, Esc ends', async () => {
    const page = await browser.newPage();
    await page.goto(`${origin}/?show=shows/sample-native/&program=showplay&args=@show.txt`);
    await page.waitForFunction(() => Number(document.getElementById('canvas').dataset.timeMs) > 1500,
                               null, { timeout: 20000 });
    const shown = await canvasNow(page);
    // The native run's picture of the same retrace: the first frame at or after its moment.
    const shot = path.join(sample, 'at-frame.png');
    const moment = (Number(shown.timeMs) - 0.001) / 1000;
    runNative('showplay', ['--headless', '--duration', '31', '--snapshot', `${moment}:${shot}`, '@show.txt'], sample);
    assertEqual(await compareWithPng(page, 'now', 'shows/sample-native/at-frame.png', 0, 200), 'none',
                `frame ${shown.frame}`);

    await page.waitForFunction(() => Number(document.getElementById('canvas').dataset.timeMs) > 6500,
                               null, { timeout: 20000 });
    await page.keyboard.press('Space');
    await page.waitForTimeout(300);
    const pausedAt = (await canvasNow(page)).frame;
    await page.waitForTimeout(1000);
    assertEqual((await canvasNow(page)).frame, pausedAt, 'the frame shown while paused');
    await page.keyboard.press('Space');
    await page.waitForFunction((f) => document.getElementById('canvas').dataset.frame !== f, pausedAt,
                               { timeout: 5000 });

    // A left click goes back to the title, whose sky (the top rows) never moves.
    await page.click('#canvas', { button: 'left' });
    await page.waitForTimeout(500);
    const title = path.join(sample, 'title.png');
    runNative('showplay', ['--headless', '--duration', '31', '--snapshot', `1:${title}`, '@show.txt'], sample);
    await canvasNow(page, 'after-click');
    assertEqual(await compareWithPng(page, 'after-click', 'shows/sample-native/title.png', 0, 100), 'none',
                'the title after a click');

    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('status').value !== '', null, { timeout: 10000 });
    const esc = runNative('showplay', ['--headless', '--keys', '2:Esc', '@show.txt'], sample);
    assertEqual(await page.evaluate(() => document.getElementById('status').value), String(esc.status),
                'the status after Esc');
    const audio = await page.evaluate(() => window.kit.page.lastRun.audio);
    assertTrue(audio !== null, 'the page played sound');
    assertEqual(audio.underruns, 0, `underruns (after ${audio.underrunAt} samples)`);
    await page.close();
  }],

  ['real time: the whole sample song with no underrun', async () => {
    const page = await browser.newPage();
    await page.goto(`${origin}/?show=shows/sample-native/&program=fmtune&args=ode.mus%20kit.bnk`);
    await page.waitForFunction(() => document.getElementById('status').value !== '', null, { timeout: 120000 });
    const run = await page.evaluate(() => window.kit.page.lastRun);
    assertEqual(run.status, 0, 'the status');
    assertTrue(run.audio !== null, 'the page played sound');
    const song = path.join(sample, 'song.wav');
    runNative('fmtune', ['--headless', '--wav', song, 'ode.mus', 'kit.bnk'], sample);
    const wav = wavSamples(song);
    assertTrue(run.audio.played >= wav.length, `played ${run.audio.played} of ${wav.length} samples`);
    assertEqual(run.audio.underruns, 0, `underruns (after ${run.audio.underrunAt} samples)`);
    await page.close();
  }],

  ['the PNG of the screen is what the canvas shows', async () => {
    const page = await headlessPage('show=shows/sample-native/&program=showplay&args=mandel.pcx&headless=1&duration=2');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#png')]);
    const file = path.join(sample, 'screen.png');
    await download.saveAs(file);
    await canvasNow(page);
    assertEqual(await compareWithPng(page, 'now', 'shows/sample-native/screen.png', 0, 200), 'none', 'the PNG');
    await page.close();
  }],

  ['a show named in the address only from beside the page', async () => {
    showFolder(shows, 'sneaky', { 'show.txt': 't 1 a.pcx\n' });
    writeFileSync(path.join(shows, 'sneaky', 'files.txt'), 'show.txt\n../sample-native/ode.mus\n');
    for (const show of ['../shows/sample-native/', '/shows/sample-native/', 'http://example.com/show/',
                        '//example.com/show/', 'shows/sneaky/']) {
      const page = await browser.newPage();
      await page.goto(`${origin}/?show=${encodeURIComponent(show)}&program=showplay&headless=1`);
      await page.waitForFunction(() => document.getElementById('status').value !== '', null, { timeout: 10000 });
      assertEqual(await page.evaluate(() => document.getElementById('status').value), '2', `${show}: the status`);
      const text = await page.textContent('#note');
      assertTrue(/not a folder beside this page|not a file of the show/.test(text), `${show}: the note "${text}"`);
      await page.close();
    }
  }],

  ['embedded: only the picture and a play button, which plays', async () => {
    const page = await browser.newPage();
    await page.goto(`${origin}/?show=shows/sample-native/&program=showplay&args=mandel.pcx&embed=1`);
    await page.waitForSelector('#play:not([hidden])');
    assertTrue(!(await page.isVisible('#start')) && !(await page.isVisible('#console')), 'the controls are hidden');
    assertTrue(await page.isVisible('#canvas'), 'the picture is shown');
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('canvas').dataset.mode === '13', null, { timeout: 10000 });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('status').value !== '', null, { timeout: 10000 });
    await page.close();
  }],

  ['the console panel holds what natively goes to the terminal: --help, the usage', async () => {
    for (const args of [['--help'], ['--version'], [], ['--gif', 'x.gif', 'mandel.pcx']]) {
      const nativeRun = runNative('showplay', ['--headless', '--duration', '1', ...args], sample);
      const page = await headlessPage(`show=shows/sample-native/&program=showplay&args=${encodeURIComponent(args.join(' '))}&headless=1&duration=1`);
      const run = await results(page);
      if (args[0] === '--gif') {
        // The one recording a page cannot keep is refused, as a bad host option is.
        assertEqual(run.status, '2', 'the status for --gif');
        assertTrue(run.console.includes('--gif is not offered in a web page'), `the message: ${run.console}`);
      } else {
        assertEqual(run.status, String(nativeRun.status), `${args}: the exit status`);
        assertEqual(run.console, nativeRun.stdout + nativeRun.stderr, `${args}: the console`);
      }
      await page.close();
    }
  }],

  ['Stop ends a run through the program\'s own quit path', async () => {
    const page = await browser.newPage();
    await page.goto(`${origin}/?show=shows/sample-native/&program=showplay&args=@show.txt`);
    await page.waitForFunction(() => Number(document.getElementById('canvas').dataset.timeMs) > 500, null, { timeout: 20000 });
    await page.click('#stop');
    await page.waitForFunction(() => document.getElementById('status').value !== '', null, { timeout: 10000 });
    const esc = runNative('showplay', ['--headless', '--keys', '1:Esc', '@show.txt'], sample);
    assertEqual(await page.evaluate(() => document.getElementById('status').value), String(esc.status), 'the status');
    assertTrue(await page.isEnabled('#start'), 'Start is offered again');
    await page.close();
  }],

  ['every request stays on the site', async () => {
    assertTrue(requests.length > 0, 'requests were seen');
    const foreign = requests.filter((url) => !url.startsWith(origin + '/'));
    assertTrue(foreign.length === 0, `requests elsewhere: ${foreign.join(', ')}`);
  }],
];

// KIT_WEB_CASES=REGEX runs only the cases whose names match.
const only = process.env.KIT_WEB_CASES ? new RegExp(process.env.KIT_WEB_CASES) : null;
const status = await runCases(only ? cases.filter(([name]) => only.test(name)) : cases);
await browser.close();
server.close();
process.exit(status);
