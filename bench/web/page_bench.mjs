// The web page's speed, in Debian's Chromium (make web-bench):
//   node page_bench.mjs SITE_FOLDER NATIVE_BUILD_FOLDER
// the headless sample show against real time and against the native program, the cycling show
// in real time as a share of one core for the page's thread, the first picture after Start, and
// the site's own files gzip-compressed. Figures only: nothing here passes or fails.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { launch, serve, tempFolder } from '../../web/tests/browser.mjs';

const [site, build] = process.argv.slice(2).map((p) => path.resolve(p));
const { browser, reason, profile: browserProfile } = await launch();
if (!browser) {
  console.log(`skipped: ${reason}`);
  process.exit(0);
}
const shows = tempFolder('kit-bench-');
const { server, origin } = await serve(site, shows);
const sample = path.join(shows, 'sample');
execFileSync(path.join(build, 'tools/makeshow/makeshow'), [sample], { stdio: 'ignore' });
// The sample's colour cycling alone, held for 30 s.
writeFileSync(path.join(sample, 'cycling.txt'), 't 30 rings.anm\n');
writeFileSync(path.join(sample, 'files.txt'), readdirSync(sample).join('\n') + '\n');

// The processor time of this browser's page processes (its renderers: the page's thread, its
// sound worklet, its painting), from /proc: the descendants of the browser started with our
// profile whose command line says they are renderers.
function rendererSeconds() {
  const processes = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
      processes.push({ pid, ppid: fields[1], ticks: Number(fields[11]) + Number(fields[12]),
                       command: readFileSync(`/proc/${pid}/cmdline`, 'latin1') });
    } catch {
      // gone meanwhile
    }
  }
  const ours = new Set(processes.filter((p) => p.command.includes(browserProfile)).map((p) => p.pid));
  for (let grown = true; grown;) {
    grown = false;
    for (const p of processes) {
      if (!ours.has(p.pid) && ours.has(p.ppid)) {
        ours.add(p.pid);
        grown = true;
      }
    }
  }
  const ticksPerSecond = 100;
  return processes.filter((p) => ours.has(p.pid) && p.command.includes('--type=renderer'))
      .reduce((sum, p) => sum + p.ticks, 0) / ticksPerSecond;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The site's own files, as a server compressing them would send them.
let gzipped = 0;
for (const name of readdirSync(site)) gzipped += gzipSync(readFileSync(path.join(site, name)), { level: 9 }).length;
console.log(`site: ${(gzipped / 1e6).toFixed(2)} MB gzip-compressed (${readdirSync(site).length} files)`);

// Native: the whole process, five times.
const nativeMs = [];
for (let i = 0; i < 5; i++) {
  const started = process.hrtime.bigint();
  execFileSync(path.join(build, 'showplay/showplay'),
               ['--headless', '--duration', '31', '--frame-log', path.join(shows, 'native.log'), '@show.txt'],
               { cwd: sample, stdio: 'ignore' });
  nativeMs.push(Number(process.hrtime.bigint() - started) / 1e6);
}

// The page's headless form: the run alone (a fresh instance each time, the module compiled once).
const page = await browser.newPage();
await page.goto(`${origin}/?show=shows/sample/&program=showplay&args=@show.txt&headless=1&duration=31`);
await page.waitForFunction(() => document.body.dataset.runs === '1', null, { timeout: 120000 });
const pageMs = [];
for (let i = 0; i < 5; i++) {
  pageMs.push(await page.evaluate(async () => (await window.kit.start({ headless: true, duration: 31 })).wallMs));
}
await page.close();
const nativeMedian = median(nativeMs);
const pageMedian = median(pageMs);
console.log(`headless sample show (31 s) with the frame log: page ${pageMedian.toFixed(0)} ms ` +
            `(${(31000 / pageMedian).toFixed(0)}x real time), native process ${nativeMedian.toFixed(0)} ms ` +
            `(${(31000 / nativeMedian).toFixed(0)}x); page/native ${(pageMedian / nativeMedian).toFixed(1)}`);

// The cycling show in real time: the page thread's busy time over 10 s of it, and the first
// picture after Start in a page that has compiled nothing yet.
const cycling = await browser.newPage();
await cycling.goto(`${origin}/?show=shows/sample/&program=showplay&args=@cycling.txt`);
await cycling.waitForFunction(() => window.kit.page.run !== null, null, { timeout: 20000 });
await cycling.waitForTimeout(1000);
const before = rendererSeconds();
const wallBefore = Date.now();
await cycling.waitForTimeout(10000);
const share = (rendererSeconds() - before) / ((Date.now() - wallBefore) / 1000);
await cycling.focus('#canvas');
await cycling.keyboard.press('Escape');
await cycling.waitForFunction(() => document.getElementById('status').value !== '', null, { timeout: 20000 });
const first = await cycling.evaluate(() => window.kit.page.lastRun);
console.log(`cycling show in real time: the page's processes busy ${(share * 100).toFixed(1)} % of one core; ` +
            `first picture ${first.firstPictureMs.toFixed(0)} ms after Start (module compiled then); ` +
            `underruns ${first.audio ? first.audio.underruns : 'no sound'}`);

await browser.close();
server.close();
