// An exported web folder (bbs-intro-ad export's web/) served from its own
// folder and played in Chromium, held to a recording of the same ad: each
// frame-NNNNNN.png of FRAMES (bbs-intro-record's indexed frames, 320 x 200)
// must be the page's refresh NNNNNN exactly, the page titled with BOARD and
// nothing faulting on the way. One FAIL line per check that fails.
//   node exported_page.mjs WEB FRAMES BOARD
// Exit status: 0 it plays the ad, 1 it does not, 2 bad usage.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { difference, launchBrowser, openPage, refreshRgb, servePage, until } from './harness.mjs';

const [web, frames, board] = process.argv.slice(2);
if (!web || !frames || !board || process.argv.length !== 5) {
  console.error('usage: node exported_page.mjs WEB FRAMES BOARD');
  process.exit(2);
}

// An 8-bit, non-interlaced PNG (indexed, RGB or RGBA) as RGB bytes.
function pngRgb(file) {
  const b = readFileSync(file);
  if (b.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') throw new Error(`${file}: not a PNG`);
  let width = 0, height = 0, type = 0, palette = null;
  const data = [];
  for (let at = 8; at + 8 <= b.length;) {
    const length = b.readUInt32BE(at), kind = b.toString('latin1', at + 4, at + 8);
    const body = b.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || body[12] !== 0 || ![2, 3, 6].includes(type)) throw new Error(`${file}: not an 8-bit plain PNG`);
    } else if (kind === 'PLTE') palette = body;
    else if (kind === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const channels = { 2: 3, 3: 1, 6: 4 }[type];
  if (type === 3 && !palette) throw new Error(`${file}: indexed without a palette`);
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? row[x - channels] : 0, c = x >= channels ? up[x - channels] : 0, u = up[x];
      let p = 0;
      if (filter === 1) p = a;
      else if (filter === 2) p = u;
      else if (filter === 3) p = (a + u) >> 1;
      else if (filter === 4) {
        const e = a + u - c, pa = Math.abs(e - a), pb = Math.abs(e - u), pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? u : c;
      } else if (filter !== 0) throw new Error(`${file}: filter ${filter}`);
      row[x] = (line[x] + p) & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    if (type === 3) palette.copy(rgb, i * 3, rows[i] * 3, rows[i] * 3 + 3);
    else rows.copy(rgb, i * 3, i * channels, i * channels + 3);
  }
  return { width, height, rgb };
}

let failures = 0;
const fail = (what) => { console.error(`FAIL: ${what}`); failures++; };

const list = readdirSync(frames).map((f) => /^frame-(\d{6})\.png$/.exec(f)).filter(Boolean)
  .map((m) => Number(m[1])).sort((a, b) => a - b);
if (list.length === 0) {
  console.error(`exported_page: no frame-NNNNNN.png in ${frames}`);
  process.exit(2);
}

const server = await servePage(resolve(web));
const browser = await launchBrowser();
try {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=${list[0]}`);
  const title = await page.evaluate(() => document.title);
  if (title !== board) fail(`the exported page is titled '${title}', not '${board}'`);
  for (const n of list) {
    await page.evaluate((r) => window.bbsIntro.hold(r), n);
    await until(page, (r) => window.bbsIntro.state === 'error' ||
      (window.bbsIntro.held === r && window.bbsIntro.refresh === r), n);
    const state = await page.evaluate(() => ({ state: window.bbsIntro.state, error: window.bbsIntro.error }));
    if (state.state === 'error') {
      fail(`the exported page cannot play: ${state.error}`);
      break;
    }
    const want = pngRgb(join(frames, `frame-${String(n).padStart(6, '0')}.png`));
    if (want.width !== 320 || want.height !== 200) throw new Error(`frame ${n} is ${want.width} x ${want.height}`);
    const d = difference(await refreshRgb(page), want.rgb);
    if (d.count !== 0) fail(`the exported page's refresh ${n} differs from the recording in ${d.count} pixels, the first ${d.first}`);
  }
  if (!server.asked.includes('/ad.bin')) fail('the exported page did not read its ad.bin');
  for (const f of page.faults) fail(`the exported page: ${f}`);
  await page.closeWindow();
} catch (e) {
  fail(`the exported page could not be played to its refreshes: ${e.message.split('\n')[0]}`);
} finally {
  await browser.close();
  await server.close();
}
if (failures === 0) console.error(`exported_page: refreshes ${list.join(', ')} of the exported page are the recording's`);
process.exit(failures === 0 ? 0 : 1);
