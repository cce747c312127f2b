// bbs-intro-term behind xterm.js with its image addon (sixel and iTerm2's
// inline images) in Debian's Chromium: the player on a real pseudo-terminal
// (pty_bridge.py), its output written into the page's terminal and the keys
// typed there sent back. The probe finds sixel (the addon answers the device
// attributes with 4) and the cell's size; photographs of the terminal during
// the scroller, with the player stopped and everything it wrote drawn, are
// headless refreshes laid out as the encoders lay them out (sixel in its
// whole percent); a key ends it and leaves no picture. The same terminal is
// also a board's caller: bbs-intro-door on the socket the test hands it as
// a board would, which finds sixel when it asks and draws in it. Needs
// python3, the npm packages of package-lock.json, WEB_REFERENCE (the
// reference tool), INTRO_TERM (the player) and INTRO_DOOR (the door);
// BBS_PIXELS_KEEP_PHOTOGRAPH=FILE keeps the last photograph's page as PNG.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { once } from 'node:events';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launchBrowser, reference, servePage } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const player = process.env.INTRO_TERM;
const modules = join(here, 'node_modules', '@xterm');
const columns = 80, rows = 25;
// DejaVu Sans Mono at 13.3 px: cells of exactly 8 x 15 pixels, so that the
// addon places each image on whole pixels.
const cell = { width: 8, height: 15 };

const html = `<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/xterm.css">
<style>body { margin: 0; background: #000; }</style></head>
<body><div id="terminal"></div>
<script src="/xterm.js"></script><script src="/addon-image.js"></script><script src="/terminal.js"></script>
</body></html>`;
const script = `
const term = new Terminal({ cols: ${columns}, rows: ${rows}, fontFamily: 'DejaVu Sans Mono', fontSize: 13.3,
  cursorBlink: false, theme: { background: '#000000', foreground: '#aaaaaa', black: '#000000' } });
term.loadAddon(new ImageAddon.ImageAddon());
term.open(document.getElementById('terminal'));
term.onData((d) => window.typed(d));
term.onBinary((d) => window.typed(d));
window.term = term;
window.feed = (base64) => new Promise((done) => term.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)), done));
window.drawn = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
window.cellSize = () => term._core._renderService.dimensions.css.cell;
window.pixels = async (base64, x, y, w, h) => {
  const image = new Image();
  image.src = 'data:image/png;base64,' + base64;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const context = canvas.getContext('2d');
  context.drawImage(image, x, y, w, h, 0, 0, w, h);
  return Array.from(context.getImageData(0, 0, w, h).data);
};
window.text = () => {
  const lines = [];
  for (let i = 0; i < term.buffer.active.length; i++) lines.push(term.buffer.active.getLine(i).translateToString(true));
  return lines.join('\\n');
};
`;

let server, browser, page, session, folder;

// The player on its pseudo-terminal behind the page's terminal.
function play(args) {
  const bridge = spawn('python3', [join(here, 'pty_bridge.py'), String(columns), String(rows), player, ...args], {
    env: { ...process.env, TERM: 'xterm-256color', LC_ALL: 'C.UTF-8', COLORTERM: '', TERM_PROGRAM: '',
      DISPLAY: '', WAYLAND_DISPLAY: '' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const s = { bridge, written: Promise.resolve(), started: Date.now(), pid: 0, status: null,
    send: (bytes) => bridge.stdin.write(bytes) };
  let errors = '';
  s.ended = new Promise((done) => {
    bridge.stderr.on('data', (d) => {
      errors += d.toString();
      const pid = /^pid (\d+)$/m.exec(errors), status = /^status (\d+)$/m.exec(errors);
      if (pid) s.pid = Number(pid[1]);
      if (status) s.status = Number(status[1]);
    });
    bridge.on('exit', () => done());
  });
  // In order, each chunk drawn before the next is written.
  bridge.stdout.on('data', (d) => {
    s.written = s.written.then(() => page.evaluate((b) => window.feed(b), d.toString('base64')));
  });
  session = s;
  return s;
}

// The door for a caller on the page's terminal: the board's end of a TCP
// connection handed to it as descriptor 3, named by a DOOR32.SYS (telnet, no
// baud rate: no pace but the socket's), its log in `folder`.
async function call(folder, args = []) {
  const board = net.createServer({ pauseOnConnect: true });
  await new Promise((done) => board.listen(0, '127.0.0.1', done));
  const caller = net.connect(board.address().port, '127.0.0.1');
  const [connection] = await once(board, 'connection');
  board.close();
  const drop = join(folder, 'DOOR32.SYS');
  writeFileSync(drop, ['2', '3', '0', 'Test Board', '1', 'Ada Caller', 'ada', '20', '10', '1', '1'].join('\r\n') + '\r\n');
  const door = spawn(process.env.INTRO_DOOR, ['--log', join(folder, 'door.log'), ...args, drop],
    { stdio: ['ignore', 'pipe', 'pipe', connection] });
  connection.destroy();  // the board's copy: the door has its own
  const s = { door, written: Promise.resolve(), started: Date.now(), pid: door.pid, status: null,
    send: (bytes) => caller.write(bytes), log: () => readFileSync(join(folder, 'door.log'), 'utf8') };
  s.ended = new Promise((done) => door.on('exit', (code, signal) => {
    s.status = code ?? 128 + os_signal(signal);
    done();
  }));
  caller.on('data', (d) => {
    s.written = s.written.then(() => page.evaluate((b) => window.feed(b), d.toString('base64')));
  });
  session = s;
  return s;
}
const os_signal = (name) => ({ SIGINT: 2, SIGTERM: 15, SIGKILL: 9 })[name] ?? 0;

async function ended(s) {
  await s.ended;
  await s.written;
  return s.status;
}

// The page's terminal with the player stopped and all it wrote drawn.
async function photograph(s, box) {
  process.kill(s.pid, 'SIGSTOP');
  try {
    for (;;) {
      const before = s.written;
      await before;
      await new Promise((done) => setTimeout(done, 100));
      if (before === s.written) break;
    }
    await page.evaluate(() => window.drawn());
    const screen = await page.$('#terminal .xterm-screen');
    const origin = await screen.boundingBox();
    const png = await page.screenshot({ encoding: 'base64', type: 'png' });
    if (process.env.BBS_PIXELS_KEEP_PHOTOGRAPH) writeFileSync(process.env.BBS_PIXELS_KEEP_PHOTOGRAPH, Buffer.from(png, 'base64'));
    const rgba = await page.evaluate((b, x, y, w, h) => window.pixels(b, x, y, w, h), png,
      Math.round(origin.x) + box.x, Math.round(origin.y) + box.y, box.w, box.h);
    return { rgba, refreshBy: Math.floor(((Date.now() - s.started) / 1000) * 70.086) };
  } finally {
    process.kill(s.pid, 'SIGCONT');
  }
}

// Where the encoder puts the picture: sixel to the pixel, inline images
// over whole cells.
function layout(sixel) {
  return JSON.parse(execFileSync(process.env.WEB_REFERENCE,
    ['--pixel-layout', String(columns), String(rows), String(cell.width), String(cell.height),
      ...(sixel ? [] : ['whole-cells'])], { encoding: 'utf8' }));
}

// A 6-bit colour-table component as the terminal shows it: sixel's whole
// percent, or exact in 8 bits (a PNG of the inline images).
const percent = (v) => Math.floor((v * 100 + 31) / 63);
const shown = (rgb8, sixel) => {
  const v = rgb8 >> 2;
  return sixel ? Math.round((percent(v) * 255) / 100) : rgb8;
};

// How many of the picture's pixels are not the 320 x 200 refresh `rgb`
// laid out over `box` (the nearest source pixel each), within 2.
function wrongPixels(rgba, box, rgb, sixel, enough = 1) {
  let wrong = 0;
  for (let y = 0; y < box.h && wrong < enough; y++) {
    const sy = Math.min(199, Math.floor(((2 * y + 1) * 200) / (2 * box.h)));
    for (let x = 0; x < box.w; x++) {
      const sx = Math.min(319, Math.floor(((2 * x + 1) * 320) / (2 * box.w)));
      const s = (sy * 320 + sx) * 3, o = (y * box.w + x) * 4;
      for (let k = 0; k < 3; k++) {
        if (Math.abs(rgba[o + k] - shown(rgb[s + k], sixel)) > 2) {
          wrong++;
          break;
        }
      }
    }
  }
  return wrong;
}

// The refresh a photograph shows: one of those up to where the clock had
// got (the player is never ahead of it), looked for from the latest back.
function matchingRefresh(shot, box, sixel) {
  const last = shot.refreshBy + 5, first = Math.max(100, last - 280);
  const list = [];
  for (let n = first; n <= last; n++) list.push(n);
  const { frames } = reference(list);
  let nearest = { refresh: 0, wrong: Infinity };
  for (let n = last; n >= first; n--) {
    const wrong = wrongPixels(shot.rgba, box, frames.get(n), sixel, nearest.wrong);
    if (wrong === 0) return { refresh: n, wrong };
    if (wrong < nearest.wrong) nearest = { refresh: n, wrong };
  }
  return nearest;
}

before(async () => {
  server = await servePage(here, {
    files: {
      '/index.html': html,
      '/terminal.js': script,
      '/xterm.js': readFileSync(join(modules, 'xterm/lib/xterm.js')),
      '/xterm.css': readFileSync(join(modules, 'xterm/css/xterm.css')),
      '/addon-image.js': readFileSync(join(modules, 'addon-image/lib/addon-image.js')),
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  if (session && session.status === null && session.pid) process.kill(session.pid, 'SIGKILL');
  if (folder) rmSync(folder, { recursive: true, force: true });
  await browser?.close();
  await server?.close();
});

async function openTerminal() {
  page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
  await page.exposeFunction('typed', (d) => session?.send(Buffer.from(d, 'binary')));
  await page.goto(`${server.origin}/index.html`);
  assert.deepEqual(await page.evaluate(() => window.cellSize()), cell, 'the cells are whole pixels');
}

describe('bbs-intro-term in xterm.js with the image addon', () => {
  test('the probe finds sixel and the cell size', async () => {
    await openTerminal();
    const s = play(['--probe']);
    assert.equal(await ended(s), 0);
    const text = await page.evaluate(() => window.text());
    assert.match(text, /device attributes: [0-9;]*\b4\b[0-9;]* \(sixel\)/);
    assert.match(text, /cell in pixels: 8 x 15/);
    assert.match(text, /output: sixel, 256 colour registers, cells of 8 x 15 pixels/);
    await page.close();
  });

  for (const [name, args, sixel] of [['sixel, as the probe chose', [], true], ['iTerm2 inline images', ['--output', 'iterm'], false]]) {
    test(`${name}: the headless refreshes, then a key leaves no picture`, async () => {
      await openTerminal();
      await showsTheRefreshesThenLeaves(play(args), sixel);
    });
  }

  test('the door, the page\'s terminal its caller: sixel found and drawn, the headless refreshes', async () => {
    folder = mkdtempSync(join(tmpdir(), 'bbs-intro-door-caller-'));
    await openTerminal();
    const s = await call(folder);
    await showsTheRefreshesThenLeaves(s, true, () => s.log());
    assert.match(s.log(), /the caller's terminal: 80 x 25, UTF-8, sixel in cells of 8 x 15 pixels/);
  });

  test('the door with --cells: half blocks on the same terminal', async () => {
    folder ??= mkdtempSync(join(tmpdir(), 'bbs-intro-door-caller-'));
    await openTerminal();
    const s = await call(folder, ['--cells']);
    await new Promise((done) => setTimeout(done, 2500));
    await page.focus('#terminal textarea');
    await page.keyboard.type('x');
    assert.equal(await ended(s), 0, s.log());
    assert.match(s.log(), /the caller's terminal: 80 x 25, UTF-8, 16 colours.*\(sixel, but --cells\)/);
    await page.close();
  });
});

// Photographs of the scroller, each a headless refresh laid out as sixel (or
// the inline images) lay it out, later ones later refreshes; then a key
// ends the intro and no picture is left below the exit screen.
async function showsTheRefreshesThenLeaves(s, sixel, why = () => '') {
  {
    {
      const box = layout(sixel);
      await new Promise((done) => setTimeout(done, 3500));  // into the scroller
      assert.equal(s.status, null, `it ended by itself: ${why()}`);
      const seen = [];
      for (let i = 0; i < 3; i++) {
        if (i) await new Promise((done) => setTimeout(done, 300 + 170 * i));
        const found = matchingRefresh(await photograph(s, box), box, sixel);
        assert.equal(found.wrong, 0, `photograph ${i + 1} is no headless refresh: nearest ${found.refresh}, ${found.wrong} pixels wrong ${why()}`);
        seen.push(found.refresh);
      }
      assert.ok(seen[0] < seen[2], `the scroller moved on between the photographs: ${seen}`);
      await page.focus('#terminal textarea');
      await page.keyboard.type('x');
      assert.equal(await ended(s), 0, why());
      await page.evaluate(() => window.drawn());
      // The exit screen's rows at most: nothing lit below row ten.
      const screen = await page.$('#terminal .xterm-screen');
      const origin = await screen.boundingBox();
      const png = await page.screenshot({ encoding: 'base64', type: 'png' });
      const below = { x: 0, y: 10 * cell.height, w: columns * cell.width, h: (rows - 10) * cell.height };
      const rgba = await page.evaluate((b, x, y, w, h) => window.pixels(b, x, y, w, h), png,
        Math.round(origin.x) + below.x, Math.round(origin.y) + below.y, below.w, below.h);
      let lit = 0;
      for (let i = 0; i < rgba.length; i += 4) lit += rgba[i] || rgba[i + 1] || rgba[i + 2] ? 1 : 0;
      assert.equal(lit, 0, 'the picture is still on the screen');
      await page.close();
    }
  }
}
