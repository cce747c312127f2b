// What the browser tests share: the page served over http on 127.0.0.1 from
// its own folder, Debian's Chromium driven headless by puppeteer-core, each
// page in its own window, and the headless display's reference refreshes.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

export const pageDir = resolve(process.env.WEB_PAGE ?? join(dirname(fileURLToPath(import.meta.url)), '../../build-web'));

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css',
  '.png': 'image/png',
};

// Serves the files of `dir` (nothing above it) and notes every path asked
// for, each with its length, as a static server does.
// `headers` go with every answer; `files` maps a path to the bytes served
// for it instead of the folder's (a string or a Buffer), or to null for a
// file the server does not have.
export async function servePage(dir = pageDir, { headers = {}, files = {} } = {}) {
  const asked = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    asked.push(path);
    const name = path === '/' ? '/index.html' : path;
    const file = normalize(join(dir, name));
    const type = { 'content-type': types[extname(name)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
    if (Object.hasOwn(files, name)) {
      if (files[name] === null) res.writeHead(404, headers).end();
      else res.writeHead(200, { ...type, 'content-length': Buffer.byteLength(files[name]), ...headers }).end(files[name]);
      return;
    }
    if (!file.startsWith(dir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, headers).end();
      return;
    }
    res.writeHead(200, { ...type, ...headers });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, asked, close: () => new Promise((ok) => server.close(ok)) };
}

// Chromium on PATH, or where CHROMIUM says.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// A headless Chromium with a profile of its own, that reaches for nothing
// but the page; without a sandbox only when run as root (it refuses to
// start so otherwise).
export async function launchBrowser(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), 'bbs-intro-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows', ...extraArgs];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, userDataDir: profile, args });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// The page asks for ad.bin beside it; the server's 404 (the built-in ad
// plays) is Chromium's line in the console, not the page's fault.
export const adAbsent = (m) => /\/ad\.bin$/.test(m.location()?.url ?? '') && /status of 404/.test(m.text());

// Opens `url` in a window of its own (a second tab of one window gets no
// animation frames) and collects what would be a fault: page errors,
// console errors, failed requests and requests outside the page's origin.
// `before(page)` runs before the page is loaded (evaluateOnNewDocument).
export async function openPage(browser, url, viewport = { width: 960, height: 720 }, before = undefined) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (before) await before(page);
  const faults = [];
  const origin = new URL(url).origin;
  page.on('pageerror', (e) => faults.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error' && !adAbsent(m)) faults.push(`console error: ${m.text()}`); });
  page.on('requestfailed', (r) => faults.push(`request failed: ${r.url()}`));
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(origin + '/') && !u.startsWith('data:')) faults.push(`request outside the page's folder: ${u}`);
  });
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load' });
  await until(page, () => window.bbsIntro && window.bbsIntro.state !== 'loading');
  page.faults = faults;
  page.closeWindow = () => context.close();
  return page;
}

// Waits until the page's state answers true (polled in the page).
export function until(page, fn, arg, timeout = 60000) {
  return page.waitForFunction(fn, { timeout, polling: 20 }, arg);
}

// The 320 x 200 refresh as the page draws it (through WebGL or the canvas),
// or a 2D canvas by id, as RGB bytes.
export async function refreshRgb(page, id = 'refresh') {
  const rgba = await page.evaluate((canvas) => {
    if (canvas === 'refresh') return window.bbsIntro.refreshPixels();
    const c = document.getElementById(canvas);
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  }, id);
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

// The headless display's run: refreshes `list` as RGB, the console, and the
// last graphics refresh; a key (space) at `keyAt` when given; the ad in
// `ad` (a folder or a packed ad file, as --ad takes) when given.
export function reference(list, keyAt, ad) {
  const tool = process.env.WEB_REFERENCE;
  if (!tool) throw new Error('WEB_REFERENCE names the reference tool');
  const dir = mkdtempSync(join(tmpdir(), 'bbs-intro-reference-'));
  try {
    execFileSync(tool, [...(ad === undefined ? [] : ['--ad', ad]), dir, list.join(','),
      ...(keyAt === undefined ? [] : [String(keyAt)])]);
    const frames = new Map(list.map((n) => [n, readFileSync(join(dir, `${n}.rgb`))]));
    const text = join(dir, 'text.rgb');
    return {
      frames,
      text: existsSync(text) ? readFileSync(text) : null,
      console: readFileSync(join(dir, 'console.txt'), 'utf8'),
      ...JSON.parse(readFileSync(join(dir, 'summary.json'), 'utf8')),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// How many pixels of two RGB buffers differ, and the first that does.
export function difference(a, b) {
  let count = 0, first = -1;
  for (let i = 0; i < Math.min(a.length, b.length); i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
      if (first < 0) first = i / 3;
      count++;
    }
  }
  return { count: count + Math.abs(a.length - b.length) / 3, first };
}
