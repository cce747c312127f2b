// On real time, without the hooks: the refreshes the page shows advance at
// the VGA's 70.086 Hz (within 0.5% over 10 s) whatever rate the animation
// frames come at.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage, servePage, until } from './harness.mjs';

const vga_hz = 25175000 / (800 * 449);

let server, browser;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

test('over 10 s the shown refreshes advance at 70.086 Hz within 0.5%', async () => {
  const page = await openPage(browser, `${server.origin}/`);
  try {
    await until(page, () => window.bbsIntro.refresh > 70);
    const first = await page.evaluate(() => window.bbsIntro.frames.at(-1));
    await new Promise((ok) => setTimeout(ok, 10_000));
    const last = await page.evaluate(() => window.bbsIntro.frames.at(-1));
    const seconds = (last[0] - first[0]) / 1000;
    assert.ok(seconds >= 9.5, `only ${seconds} s of frames`);
    const hz = (last[1] - first[1]) / seconds;
    assert.ok(Math.abs(hz / vga_hz - 1) < 0.005, `${hz.toFixed(3)} Hz shown, ${vga_hz.toFixed(3)} Hz due`);
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

test('a hidden page pauses the intro instead of fast-forwarding it', async () => {
  const page = await openPage(browser, `${server.origin}/`);
  try {
    await until(page, () => window.bbsIntro.refresh > 70);
    await page.evaluate(() => {
      window.seen = [];
      document.addEventListener('visibilitychange', () => window.seen.push([document.visibilityState, performance.now()]));
    });
    const before = await page.evaluate(() => window.bbsIntro.frames.at(-1));
    const other = await page.browserContext().newPage();  // a tab over it: the page is hidden
    await new Promise((ok) => setTimeout(ok, 3000));
    await page.bringToFront();
    await until(page, () => window.seen.length === 2 && window.bbsIntro.frames.at(-1)[0] > window.seen[1][1] + 1000);
    const { after, seen } = await page.evaluate(() => ({ after: window.bbsIntro.frames.at(-1), seen: window.seen }));
    await other.close();
    assert.deepEqual(seen.map(([state]) => state), ['hidden', 'visible']);
    const hiddenMs = seen[1][1] - seen[0][1];
    assert.ok(hiddenMs > 2500, `hidden for ${hiddenMs} ms`);
    // Refreshes advance with the time the page was shown only (a frame or
    // two of slack at either end), not with the time it was hidden.
    const shownSeconds = (after[0] - before[0] - hiddenMs) / 1000;
    const advanced = after[1] - before[1];
    assert.ok(Math.abs(advanced - shownSeconds * vga_hz) <= 8,
      `${advanced} refreshes in ${shownSeconds.toFixed(3)} s shown (${(hiddenMs / 1000).toFixed(3)} s hidden)`);
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});
