// What the page tests share: a static server on loopback for the site and the shows kept beside
// it, and Debian's Chromium (or the one KIT_CHROMIUM names), headless, driven by playwright-core.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

export const kSkipped = 77;  // ctest's SKIP_RETURN_CODE for these tests

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain; charset=utf-8',
};

// Serves `site` at / and `shows` at /shows/, on 127.0.0.1 at a free port, as any static server
// would: no special headers.
export async function serve(site, shows) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let file;
    const name = decodeURIComponent(url.pathname);
    if (name.startsWith('/shows/')) file = path.join(shows, name.slice('/shows/'.length));
    else file = path.join(site, name === '/' ? 'index.html' : name.slice(1));
    const root = name.startsWith('/shows/') ? shows : site;
    if (!path.resolve(file).startsWith(path.resolve(root)) || !existsSync(file) ||
        statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  // localhost is a secure context, so that the page's sound worklet may run.
  return { server, origin: `http://localhost:${port}` };
}

export function findChromium() {
  if (process.env.KIT_CHROMIUM) return process.env.KIT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  return null;
}

// Headless, with nothing of its own on the network, in a new empty profile; without its sandbox
// only as root, where it will not start with it.
export function chromiumFlags(profile) {
  const flags = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  return flags;
}

// The browser, or null with the reason when none can start here.
export async function launch() {
  const executablePath = findChromium();
  if (!executablePath) return { browser: null, reason: 'no Chromium on PATH (or in KIT_CHROMIUM)' };
  const profile = mkdtempSync(path.join(os.tmpdir(), 'kit-chromium-'));
  const args = [...chromiumFlags(profile), '--autoplay-policy=no-user-gesture-required'];
  try {
    // playwright-core's own launch adds a profile of its own; the one above is handed over
    // through launchPersistentContext's folder instead.
    const context = await chromium.launchPersistentContext(profile, {
      executablePath, headless: true, args: args.filter((a) => !a.startsWith('--user-data-dir')),
    });
    return { browser: context, reason: '', profile };
  } catch (error) {
    return { browser: null, reason: `Chromium (${executablePath}) does not start: ${error.message.split('\n')[0]}` };
  }
}

export function tempFolder(prefix) {
  return mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A tiny test runner whose closing line is "N passed, N failed" (and skipped ones named).
export async function runCases(cases) {
  let passed = 0;
  let failed = 0;
  for (const [name, body] of cases) {
    const started = Date.now();
    try {
      await body();
      passed += 1;
      console.log(`ok ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(`FAILED ${name}: ${error.stack ?? error}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}
