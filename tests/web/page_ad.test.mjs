// The page given a sysop's packed ad (bbs-intro-ad pack): ad.bin beside it
// and a file named in its address play that ad exactly (the headless
// display's refreshes of the same ad, --ad), titled with its board; the
// single page bbs-intro-ad page writes plays its ad from disk. A bad,
// truncated or hostile ad file shows the page's line and the line
// `bbs-intro-ad check` prints about it, and nothing of it runs; a name of
// another folder or origin is not even asked for.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { difference, launchBrowser, openPage, pageDir, reference, refreshRgb, servePage, until } from './harness.mjs';

const tool = process.env.BBS_INTRO_AD;
const shown = 1200;  // the picture revealed, the message scrolling

let browser, work;
before(async () => {
  if (!tool) throw new Error('BBS_INTRO_AD names bbs-intro-ad');
  browser = await launchBrowser();
  work = mkdtempSync(join(tmpdir(), 'bbs-intro-page-ad-'));
});
after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// zlib's CRC-32, as the packed ad's header holds it.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
  return c >>> 0;
});
function crc32(bytes, crc = 0) {
  crc = ~crc >>> 0;
  for (const b of bytes) crc = (crc >>> 8) ^ crcTable[(crc ^ b) & 0xFF];
  return ~crc >>> 0;
}
// The CRC written again, as a packer would.
function sealed(bytes) {
  const b = Buffer.from(bytes);
  b.writeUInt32LE(crc32(b.subarray(40), crc32(b.subarray(0, 36))), 36);
  return b;
}

// An ad of its own, packed: the built-in one with another board, another
// message and a band of another colour across the picture's top, so that
// every refresh shown differs from the built-in ad's.
const ads = {};
function packedAd(board, message, band) {
  if (ads[board]) return ads[board];
  const dir = join(work, `ad-${Object.keys(ads).length}`);
  execFileSync(tool, ['new', dir], { stdio: 'ignore' });
  writeFileSync(join(dir, 'board.txt'), `${board}\n`);
  writeFileSync(join(dir, 'message.txt'), message);
  const file = `${dir}.bin`;
  execFileSync(tool, ['pack', dir, file], { stdio: 'ignore' });
  const b = Buffer.from(readFileSync(file));
  const picture = 40 + 768;
  for (let y = 2; y < 12; y++) b.fill(band, picture + y * 320, picture + y * 320 + 320);
  const bytes = sealed(b);
  writeFileSync(file, bytes);
  ads[board] = { file, bytes, board };
  return ads[board];
}
const harbour = () => packedAd('Harbour Lights', 'HARBOUR LIGHTS  CALL TONIGHT,  FILES AND DOORS.              ', 0);
const other = () => packedAd('The Other Board', 'THE OTHER BOARD  A SECOND AD,  ANOTHER MESSAGE.              ', 255);

// What `bbs-intro-ad check NAME` prints about these bytes in a file NAME.
function checkLines(name, bytes) {
  const dir = mkdtempSync(join(work, 'check-'));
  writeFileSync(join(dir, name), bytes);
  const run = spawnSync(tool, ['check', name], { cwd: dir, encoding: 'utf8' });
  rmSync(dir, { recursive: true, force: true });
  assert.equal(run.status, 1, `bbs-intro-ad check refuses ${name}: ${run.stderr}`);
  return run.stderr.trimEnd();
}

// The page played to refresh `shown`, and what it shows.
async function playedTo(url) {
  const page = await openPage(browser, url);
  await until(page, (n) => window.bbsIntro.state === 'error' ||
    (window.bbsIntro.held === n && window.bbsIntro.refresh === n), shown);
  return page;
}

async function expectPlays(page, ad) {
  const state = await page.evaluate(() => ({
    state: window.bbsIntro.state, error: window.bbsIntro.error, title: document.title,
    label: document.getElementById('view').getAttribute('aria-label'),
    details: document.querySelector('#failure .details').textContent,
  }));
  assert.equal(state.error, null, `the page's error: ${state.error}`);
  assert.equal(state.title, ad.board, `the page is titled ${JSON.stringify(state.title)}`);
  assert.equal(state.label, `The ${ad.board} intro`);
  const ref = reference([shown], undefined, ad.file);
  const builtIn = reference([shown]);
  const rgb = await refreshRgb(page);
  const d = difference(rgb, ref.frames.get(shown));
  assert.equal(d.count, 0, `refresh ${shown} differs from the ad's in ${d.count} pixels, the first ${d.first}`);
  assert.ok(difference(rgb, builtIn.frames.get(shown)).count > 0, 'the built-in ad would show another picture');
  // Its details are its exit screen's rows, as text.
  const detailsRef = reference([1201], 1201, ad.file).console.trimEnd();
  assert.equal(state.details, detailsRef,
    `details ${JSON.stringify(state.details)}, the ad's exit screen ${JSON.stringify(detailsRef)}`);
}

// The one line in a box the page shows where it cannot play, and what the
// ad check says, as text; the picture and the board's details hidden.
async function expectRefused(page, lines) {
  const seen = await page.evaluate(() => {
    const visible = (e) => !!e && e.getClientRects().length > 0;
    return {
      state: window.bbsIntro.state,
      reason: document.getElementById('failure-reason').textContent,
      lines: document.getElementById('failure-lines').textContent,
      linesShown: visible(document.getElementById('failure-lines')),
      boxShown: visible(document.getElementById('failure')),
      detailsShown: visible(document.querySelector('#failure .details')),
      stageShown: visible(document.getElementById('stage')),
      elements: document.getElementById('failure').querySelectorAll('*').length,
      ran: window.ran ?? null,
      plays: window.bbsIntro.plays,
    };
  });
  assert.equal(seen.state, 'error');
  assert.equal(seen.reason, 'The intro cannot play here: its ad could not be read.');
  assert.equal(seen.lines, lines);
  assert.deepEqual([seen.boxShown, seen.linesShown, seen.detailsShown, seen.stageShown], [true, true, false, false]);
  assert.equal(seen.elements, 3, 'the box holds its two lines and the hidden details, nothing the ad brought');
  assert.equal(seen.ran, null, 'nothing of the ad ran');
  assert.equal(seen.plays, 0);
}

// Faults but the page's own line about the refused ad, and the ad's request
// that the page stopped (a file longer than any ad is not read to its end).
const otherFaults = (page, path = '/ad.bin') => page.faults.filter((f) =>
  !f.startsWith('console error: The intro\'s ad could not be played') &&
  !(f.startsWith('request failed: ') && f.endsWith(path)));

test('ad.bin beside the page is played, titled with its board', async () => {
  const ad = harbour();
  const server = await servePage(pageDir, { files: { '/ad.bin': ad.bytes } });
  const page = await playedTo(`${server.origin}/?speed=14&hold=${shown}`);
  try {
    await expectPlays(page, ad);
    assert.ok(server.asked.includes('/ad.bin'));
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
    await server.close();
  }
});

test('a file named in the address is played instead of ad.bin', async () => {
  const server = await servePage(pageDir, { files: { '/ad.bin': harbour().bytes, '/other.bin': other().bytes } });
  const page = await playedTo(`${server.origin}/index.html?ad=other.bin&speed=14&hold=${shown}`);
  try {
    await expectPlays(page, other());
    assert.ok(!server.asked.includes('/ad.bin'), 'ad.bin is not read when the address names an ad');
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
    await server.close();
  }
});

test('a board name of markup is only text: the title, nothing made of it', async () => {
  const ad = packedAd('<img src=x onerror=ran=1>', 'A BOARD OF MARKUP  CALL IT,  NOTHING RUNS.             ', 7);
  const server = await servePage(pageDir, { files: { '/ad.bin': ad.bytes } });
  const page = await playedTo(`${server.origin}/?speed=14&hold=${shown}`);
  try {
    await expectPlays(page, ad);
    const seen = await page.evaluate(() => ({ ran: window.ran ?? null, images: document.images.length }));
    assert.deepEqual(seen, { ran: null, images: 0 });
    assert.ok(!server.asked.includes('/x'), 'nothing was fetched for the name');
  } finally {
    await page.closeWindow();
    await server.close();
  }
});

// Bad ad files, each as ad.bin and as a named file: refused with the line
// bbs-intro-ad check prints about the same bytes.
const bad = [
  { name: 'nothing in it', bytes: () => Buffer.alloc(0) },
  { name: 'cut short', bytes: () => harbour().bytes.subarray(0, 70000) },
  { name: 'a wrong CRC', bytes: () => { const b = Buffer.from(harbour().bytes); b[50000] ^= 1; return b; } },
  { name: 'a huge size in its header', bytes: () => { const b = Buffer.from(harbour().bytes); b.writeUInt32LE(0xFFFFFFF0, 16); return sealed(b); } },
  { name: 'more bytes than any ad', bytes: () => Buffer.concat([harbour().bytes, Buffer.alloc(1000, 0x41)]) },
  { name: 'far more bytes than any ad', bytes: () => Buffer.alloc(4 << 20, 0x42) },
  { name: 'script for a board name', bytes: () => {
    const b = Buffer.from(harbour().bytes);
    const board = Buffer.from('<script>ran=1</script>\u0007');
    const at = b.length - harbour().board.length;
    const out = Buffer.concat([b.subarray(0, at), board]);
    out.writeUInt32LE(board.length, 32);
    return sealed(out);
  } },
  { name: 'a palette level above 63', bytes: () => { const b = Buffer.from(harbour().bytes); b[40 + 3] = 200; return sealed(b); } },
  { name: 'a page of script', bytes: () => Buffer.from('<!doctype html><script>ran=1</script>') },
];
for (const c of bad) {
  for (const [label, path, query] of [['beside the page', '/ad.bin', ''], ['named', '/board.bin', 'ad=board.bin&']]) {
    test(`an ad file with ${c.name}, ${label}, is refused in a line`, async () => {
      const bytes = c.bytes();
      const lines = checkLines(path.slice(1), bytes);
      const server = await servePage(pageDir, { files: { [path]: bytes } });
      const page = await playedTo(`${server.origin}/?${query}speed=14&hold=${shown}`);
      try {
        await expectRefused(page, lines);
        assert.deepEqual(otherFaults(page, path), []);
      } finally {
        await page.closeWindow();
        await server.close();
      }
    });
  }
}

// Names of anything but a file of the page's folder: refused before any
// request, with the names as text.
const foreign = ['../ad.bin', '..', '.hidden.bin', 'sub/ad.bin', '//127.0.0.1:1/ad.bin', 'http://127.0.0.1:1/ad.bin',
  'javascript:ran=1', 'ad.bin?x=1', 'ad.bin#x', '%2e%2e%2fad.bin', 'a\\ad.bin', '<img src=x onerror=ran=1>', ''];
test('an ad named outside the page\'s folder is refused, and not asked for', async () => {
  const server = await servePage(pageDir, { files: { '/ad.bin': harbour().bytes } });
  try {
    for (const name of foreign) {
      const page = await playedTo(`${server.origin}/?ad=${encodeURIComponent(name)}&speed=14&hold=${shown}`);
      try {
        const lines = `${name}: error: not a file of the page's own folder (give a plain file name, such as myboard.bin)`;
        await expectRefused(page, lines);
        assert.deepEqual(otherFaults(page), [], name);
      } finally {
        await page.closeWindow();
      }
    }
    assert.deepEqual(server.asked.filter((p) => !['/', '/index.js', '/index.wasm', '/index.css', '/preload.js', '/icon.png'].includes(p)), []);
  } finally {
    await server.close();
  }
});

test('an ad that moved to another origin is not followed, a missing, dropped or endless one is said, two are one too many', async () => {
  const elsewhere = createServer((req, res) => res.writeHead(200).end(harbour().bytes));
  await new Promise((ok) => elsewhere.listen(0, '127.0.0.1', ok));
  let askedElsewhere = 0;
  elsewhere.on('request', () => askedElsewhere++);
  const server = await servePage(pageDir, { files: { '/ad.bin': harbour().bytes } });
  // The harness's server has no redirects: one of its own in front.
  const front = createServer((req, res) => {
    if (req.url.startsWith('/endless.bin')) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      const chunk = Buffer.alloc(1000, 0x43);
      let sent = 0;
      const more = () => {
        while (sent < 100000 && res.write(chunk)) sent++;
        if (sent < 100000) res.once('drain', more);
        else res.end();
      };
      res.on('close', () => { sent = 100000; });
      more();
      return;
    }
    if (req.url.startsWith('/dropped.bin')) {
      // The connection lost half way through the file.
      res.writeHead(200, { 'content-length': harbour().bytes.length });
      res.write(harbour().bytes.subarray(0, 50000), () => setTimeout(() => res.destroy(), 50));
      return;
    }
    if (req.url.startsWith('/moved.bin')) {
      res.writeHead(302, { location: `http://localhost:${elsewhere.address().port}/ad.bin` }).end();
      return;
    }
    const proxied = new URL(req.url, server.origin);
    fetch(proxied).then(async (r) => {
      res.writeHead(r.status, Object.fromEntries(r.headers));
      res.end(Buffer.from(await r.arrayBuffer()));
    });
  });
  await new Promise((ok) => front.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${front.address().port}`;
  try {
    const cases = [
      ['moved.bin', /^moved\.bin: error: cannot be read: /],
      ['missing.bin', /^missing\.bin: error: cannot be read: 404 Not Found$/],
      ['dropped.bin', /^dropped\.bin: error: cannot be read: /],
      // Sent without its length: stopped once past the largest ad.
      ['endless.bin', /^endless\.bin: error: at least \d{6,} bytes, more than the 130783 it may hold$/],
    ];
    for (const [name, line] of cases) {
      const page = await playedTo(`${origin}/?ad=${name}&speed=14&hold=${shown}`);
      try {
        const seen = await page.evaluate(() => ({ state: window.bbsIntro.state, lines: document.getElementById('failure-lines').textContent }));
        assert.equal(seen.state, 'error', name);
        assert.match(seen.lines, line);
      } finally {
        await page.closeWindow();
      }
    }
    const page = await playedTo(`${origin}/?ad=ad.bin&ad=other.bin&speed=14&hold=${shown}`);
    try {
      await expectRefused(page, 'ad.bin, other.bin: error: one ad only in the page\'s address');
    } finally {
      await page.closeWindow();
    }
    assert.equal(askedElsewhere, 0, 'the other origin was never asked');
  } finally {
    await new Promise((ok) => front.close(ok));
    await new Promise((ok) => elsewhere.close(ok));
    await server.close();
  }
});

test('the single page bbs-intro-ad writes plays its ad from disk', async () => {
  const ad = harbour();
  const out = join(work, 'harbour.html');
  execFileSync(tool, ['page', '--web', pageDir, ad.file, out], { stdio: 'ignore' });
  const html = readFileSync(out, 'utf8');
  assert.ok(html.includes('<title>Harbour Lights</title>'), 'titled before its script runs');
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const faults = [];
  page.on('pageerror', (e) => faults.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') faults.push(m.text()); });
  page.on('request', (r) => { if (r.url() !== pathToFileURL(out).href + `?speed=14&hold=${shown}` && !r.url().startsWith('data:')) faults.push(r.url()); });
  page.faults = faults;
  try {
    await page.setViewport({ width: 960, height: 720 });
    await page.goto(`${pathToFileURL(out)}?speed=14&hold=${shown}`);
    await until(page, (n) => window.bbsIntro && (window.bbsIntro.state === 'error' ||
      (window.bbsIntro.held === n && window.bbsIntro.refresh === n)), shown);
    await expectPlays(page, ad);
    assert.deepEqual(faults, []);
  } finally {
    await context.close();
  }
});

test('a page opened from disk reads no ad file named in its address', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const faults = [];
  page.on('pageerror', (e) => faults.push(e.message));
  page.on('request', (r) => { if (!r.url().includes('bbs-intro-single.html') && !r.url().startsWith('data:')) faults.push(r.url()); });
  page.faults = faults;
  try {
    await page.goto(`${pathToFileURL(join(pageDir, 'bbs-intro-single.html'))}?ad=ad.bin&speed=14`);
    await until(page, () => window.bbsIntro && window.bbsIntro.state !== 'loading');
    await expectRefused(page, 'ad.bin: error: cannot be read: the page was opened from disk, not from a site');
    assert.deepEqual(faults, []);
  } finally {
    await context.close();
  }
});

// A single page whose ad was damaged after the tool wrote it: the page's
// line and the check's line about the ad inside.
test('a single page with its ad damaged says so, and runs nothing of it', async () => {
  const ad = harbour();
  const out = join(work, 'damaged.html');
  execFileSync(tool, ['page', '--web', pageDir, ad.file, out], { stdio: 'ignore' });
  const html = readFileSync(out, 'utf8');
  const open = '<script id="packed-ad" type="application/octet-stream" data-written-by="bbs-intro-ad">';
  const from = html.indexOf(open) + open.length, to = html.indexOf('</script>', from);
  const text = html.slice(from, to);
  const flipped = Buffer.from(text, 'base64');
  flipped[90000] ^= 0x10;
  const cases = [
    ['a byte changed', flipped.toString('base64'), checkLines('the page\'s ad', flipped)],
    ['markup in place of the ad', '<img src=x onerror=ran=1>', 'the page\'s ad: error: not base64 (the page is damaged)'],
  ];
  for (const [name, inside, lines] of cases) {
    const file = join(work, 'damaged-again.html');
    writeFileSync(file, html.slice(0, from) + inside + html.slice(to));
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const faults = [];
    page.on('pageerror', (e) => faults.push(e.message));
    page.faults = faults;
    try {
      await page.goto(`${pathToFileURL(file)}?speed=14&hold=${shown}`);
      await until(page, () => window.bbsIntro && window.bbsIntro.state !== 'loading');
      await expectRefused(page, lines);
      assert.deepEqual(faults, [], name);
    } finally {
      await context.close();
    }
  }
});
