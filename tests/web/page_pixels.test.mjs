// The page shows what the headless display shows: its 320 x 200 canvas
// equals the headless refreshes pixel for pixel during the reveal, the
// scroller and the fade; a key (a tap, an IME's) ends the scroller after its glyph
// as on every display; the exit screen's rows are the headless console's;
// "play again" plays the intro from the start.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { difference, launchBrowser, openPage, reference, refreshRgb, servePage, until } from './harness.mjs';

let server, browser;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const reveal = [20, 60, 92];
const scroller = [400, 1200];
const keyAt = 1201;  // held after 1200, the page is in refresh 1201 when the key comes

// The headless run with the key at `keyAt`, and the fade's refreshes in it.
function keyedReference() {
  const { lastGraphicsRefresh } = reference([keyAt], keyAt);
  const fade = [lastGraphicsRefresh - 40, lastGraphicsRefresh - 20, lastGraphicsRefresh - 1];
  return { fade, ...reference([...reveal, ...scroller, ...fade, lastGraphicsRefresh], keyAt) };
}

async function holdAt(page, refresh) {
  await page.evaluate((n) => window.bbsIntro.hold(n), refresh);
  await until(page, (n) => window.bbsIntro.held === n && window.bbsIntro.refresh === n, refresh);
}

async function expectRefresh(page, ref, refresh, what) {
  await holdAt(page, refresh);
  const shown = await refreshRgb(page);
  const d = difference(shown, ref.frames.get(refresh));
  assert.equal(d.count, 0, `${what}: refresh ${refresh} differs in ${d.count} pixels, first at ${d.first}`);
}

async function playToTheEnd(page, ref) {
  await page.evaluate(() => window.bbsIntro.hold(0));
  await until(page, () => window.bbsIntro.state === 'ended');
  const end = await page.evaluate(() => ({
    refresh: window.bbsIntro.refresh,
    status: window.bbsIntro.status,
    rows: document.getElementById('rows').textContent,
    again: !document.getElementById('again').hidden,
    text: [document.getElementById('text').width, document.getElementById('text').height],
  }));
  assert.equal(end.refresh, ref.lastGraphicsRefresh, 'the scroller ends after the same glyph as headless');
  if (ref.frames.has(end.refresh)) {
    const d = difference(await refreshRgb(page), ref.frames.get(end.refresh));
    assert.equal(d.count, 0, `the last refresh differs in ${d.count} pixels`);
  }
  assert.equal(end.status, 0);
  assert.ok(end.rows.includes('Cobalt Lighthouse') || end.rows.trim().length > 0, 'the exit screen has rows');
  assert.ok(ref.console.endsWith(end.rows), `the page's rows are the headless console's last screen:\n${end.rows}`);
  assert.deepEqual(end.text, [720, 400], 'the text screen is 80 x 25 cells of 9 x 16 dots');
  // Its dots as the recorder draws them (the rows in use), black below.
  const text = await refreshRgb(page, 'text');
  assert.ok(ref.text && ref.text.length > 0 && ref.text.length <= text.length);
  const d = difference(text.subarray(0, ref.text.length), ref.text);
  assert.equal(d.count, 0, `the exit screen's dots differ in ${d.count} places, first at ${d.first}`);
  assert.ok(text.subarray(ref.text.length).every((v) => v === 0), 'the rows below are black');
  assert.ok(end.again, 'a "play again" control');
}

// Drawn through WebGL (SwiftShader here) and by the canvas, its fallback.
for (const draw of ['webgl', 'canvas']) test(`reveal, scroller, a key, the fade and the exit screen as the headless display shows them (${draw})`, async () => {
  const ref = keyedReference();
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=${reveal[0]}&draw=${draw}`);
  try {
    assert.equal(await page.evaluate(() => window.bbsIntro.drawnBy), draw);
    for (const n of reveal) await expectRefresh(page, ref, n, 'reveal');
    for (const n of scroller) await expectRefresh(page, ref, n, 'scroller');
    await page.keyboard.press('Space');
    for (const n of ref.fade) await expectRefresh(page, ref, n, 'fade');
    await playToTheEnd(page, ref);

    // Play again: the intro from the start, its colours as built.
    await page.evaluate(() => window.bbsIntro.hold(60));
    await page.click('#again');
    await until(page, () => window.bbsIntro.plays === 2 && window.bbsIntro.held === 60);
    await expectRefresh(page, ref, 60, 'reveal, played again');
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

test('a tap on the picture is a key: the scroller ends after the same glyph', async () => {
  const ref = reference([keyAt], keyAt);
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=${keyAt - 1}`,
    { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  try {
    await until(page, (n) => window.bbsIntro.held === n, keyAt - 1);
    await page.touchscreen.tap(195, 400);
    await playToTheEnd(page, ref);
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

// An IME's keys and a phone keyboard's come without a character (keyCode
// 229): a key all the same.
for (const [name, init] of [
  ['Process (an IME composing)', { key: 'Process', keyCode: 229, isComposing: true }],
  ['Unidentified (a phone\'s soft keyboard)', { key: 'Unidentified', keyCode: 229 }],
]) {
  test(`a keydown of ${name} ends the scroller after the same glyph`, async () => {
    const ref = reference([keyAt], keyAt);
    const page = await openPage(browser, `${server.origin}/?speed=14&hold=${keyAt - 1}`);
    try {
      await until(page, (n) => window.bbsIntro.held === n, keyAt - 1);
      const taken = await page.evaluate((event) => !document.body.dispatchEvent(
        new KeyboardEvent('keydown', { ...event, bubbles: true, cancelable: true })), init);
      assert.ok(taken, 'the page takes the key');
      await playToTheEnd(page, ref);
      assert.deepEqual(page.faults, []);
    } finally {
      await page.closeWindow();
    }
  });
}

test('the single-file page plays from disk as the served one does', async () => {
  const ref = reference([60]);
  const { pathToFileURL } = await import('node:url');
  const { pageDir } = await import('./harness.mjs');
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const faults = [];
  page.on('pageerror', (e) => faults.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') faults.push(m.text()); });
  page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) faults.push(r.url()); });
  try {
    await page.setViewport({ width: 960, height: 720 });
    await page.goto(`${pathToFileURL(`${pageDir}/bbs-intro-single.html`)}?speed=14&hold=60`);
    await until(page, () => window.bbsIntro.held === 60 && window.bbsIntro.refresh === 60);
    const d = difference(await refreshRgb(page), ref.frames.get(60));
    assert.equal(d.count, 0, `refresh 60 differs in ${d.count} pixels`);
    assert.deepEqual(faults, []);
  } finally {
    await context.close();
  }
});
