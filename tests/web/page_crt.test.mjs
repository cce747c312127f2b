// The monitor's look on the page: ?look=crt draws what the recorder's
// `--look crt` draws for the same refresh (its rendering is the reference),
// through WebGL 2 (SwiftShader here) and by the program where the page has
// no WebGL; the look button and Alt+C switch it while the scroller plays,
// without ending it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage, servePage, until } from './harness.mjs';

let server, browser;
before(async () => {
  server = await servePage();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The recorder's CRT frame of `refresh` at width x height, as RGBA bytes of
// its 4:3 box (decoded by the browser: the PNG is the recorder's own).
async function recorded(refresh, width, height) {
  const tool = process.env.BBS_INTRO_RECORD;
  if (!tool) throw new Error('BBS_INTRO_RECORD names the recorder');
  const dir = mkdtempSync(join(tmpdir(), 'bbs-intro-crt-'));
  try {
    execFileSync(tool, ['--look', 'crt', '--size', `${width}x${height}`, '--refreshes', String(refresh), '--quiet',
      join(dir, 'frames')]);
    const png = readFileSync(join(dir, 'frames', `frame-${String(refresh).padStart(6, '0')}.png`)).toString('base64');
    const page = await (await browser.createBrowserContext()).newPage();
    try {
      return await page.evaluate(async (data, w, h) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        // The box crt_picture_box lays out: 4:3, centred.
        let bw = w, bh = h;
        if (w * 3 > h * 4) bw = Math.floor((h * 4 + 1) / 3);
        else bh = Math.floor((w * 3 + 2) / 4);
        const x = Math.floor((w - bw) / 2), y = Math.floor((h - bh) / 2);
        return { width: bw, height: bh, pixels: Array.from(context.getImageData(x, y, bw, bh).data) };
      }, png, width, height);
    } finally {
      await page.browserContext().close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// 960 x 720: one beam line a source row (the 200-line look); 1068 x 800:
// 400 lines, two output rows a line. WebGL's floats (SwiftShader's exp and
// pow) round otherwise than the library's: each channel within 1 of the
// recorder's, at most 0.1% of them off at all (56 and 72 when written); the
// program's own drawing (the library itself, in the wasm) equals it.
const sizes = [[960, 720], [1068, 800]];
for (const [width, height] of sizes) {
  for (const draw of ['webgl', 'canvas']) {
    test(`?look=crt at ${width}x${height} (${draw}) draws the recorder's CRT frame`, async (t) => {
      const reference = await recorded(400, width, height);
      const page = await openPage(browser, `${server.origin}/?speed=14&hold=400&look=crt&draw=${draw}`, { width, height });
      try {
        await until(page, () => window.bbsIntro.held === 400 && window.bbsIntro.refresh === 400);
        const shown = await page.evaluate(() => ({ by: window.bbsIntro.drawnBy, look: window.bbsIntro.look,
          width: document.getElementById('view').width, height: document.getElementById('view').height,
          pixels: window.bbsIntro.viewPixels() }));
        assert.equal(shown.by, draw);
        assert.equal(shown.look, 'crt');
        assert.deepEqual([shown.width, shown.height], [reference.width, reference.height]);
        let off = 0, most = 0, values = 0;
        for (let i = 0; i < shown.pixels.length; i += 4) {
          for (let c = 0; c < 3; c++, values++) {
            const d = Math.abs(shown.pixels[i + c] - reference.pixels[i + c]);
            if (d) off++;
            most = Math.max(most, d);
          }
        }
        const what = `${off} of ${values} channel values differ, by up to ${most}`;
        t.diagnostic(what);
        if (draw === 'canvas') assert.equal(off, 0, what);
        else assert.ok(most <= 1 && off <= values * 0.001, what);
        assert.deepEqual(page.faults, []);
      } finally {
        await page.closeWindow();
      }
    });
  }
}

// Switched while the scroller plays: the picture changes to the look and
// back, the intro goes on (it took no key), the button says which look.
for (const draw of ['webgl', 'canvas']) {
  test(`the look button and Alt+C switch the look without ending the scroller (${draw})`, async () => {
    const page = await openPage(browser, `${server.origin}/?speed=14&hold=400&draw=${draw}`);
    try {
      await until(page, () => window.bbsIntro.held === 400 && window.bbsIntro.refresh === 400);
      const state = () => page.evaluate(() => ({ look: window.bbsIntro.look, state: window.bbsIntro.state,
        pressed: document.getElementById('look').getAttribute('aria-pressed'), pixels: window.bbsIntro.viewPixels() }));
      const sharp = await state();
      assert.deepEqual([sharp.look, sharp.pressed], ['sharp', 'false']);
      const switches = [
        ['Alt+C', () => page.keyboard.down('Alt').then(() => page.keyboard.press('KeyC')).then(() => page.keyboard.up('Alt'))],
        ['the button', () => page.click('#look')],
      ];
      for (const [how, press] of switches) {
        await press();
        const crt = await state();
        assert.deepEqual([crt.look, crt.pressed, crt.state], ['crt', 'true', 'graphics'], `${how} shows the look`);
        assert.notDeepEqual(crt.pixels, sharp.pixels, `${how}: the picture is the look's`);
        await press();
        const back = await state();
        assert.deepEqual([back.look, back.pressed, back.state], ['sharp', 'false', 'graphics'], `${how} shows sharp pixels again`);
        assert.deepEqual(back.pixels, sharp.pixels, `${how}: the sharp picture again`);
      }
      // The scroller goes on: the next refreshes come, the intro has not ended.
      await page.evaluate(() => window.bbsIntro.hold(460));
      await until(page, () => window.bbsIntro.held === 460 && window.bbsIntro.refresh === 460);
      assert.equal(await page.evaluate(() => window.bbsIntro.state), 'graphics', 'the scroller goes on');
      assert.deepEqual(page.faults, []);
    } finally {
      await page.closeWindow();
    }
  });
}
