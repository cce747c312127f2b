// The picture's place in the page: 4:3, centred, whole, sharp at the
// screen's pixel density, at a desktop's sizes and a phone's; whole-number
// enlargement first; the page's keys and the browser's; full screen; the
// controls off the picture; one listener for the pixel ratio however often
// the page is laid out; the README's frame 4:3 at any width.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adAbsent, launchBrowser, openPage, pageDir, servePage, until } from './harness.mjs';

// The frame the README tells a sysop to put in a page, with the page's
// address in it for the README's /intro/.
const readme = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../README.md'), 'utf8');
const readmeFrame = readme.match(/<iframe[^]*?<\/iframe>/)?.[0];
const hostPage = (frame) => `<!doctype html><html><head><meta name="viewport" content="width=device-width">` +
  `<link rel="icon" href="data:,"></head><body>${frame}</body></html>`;

// The page's server also serves a page with the README's frame; a sysop's
// page on another site (another port: another origin) frames it with and
// without leave to go full screen.
let server, otherSite, browser;
before(async () => {
  server = await servePage(pageDir, {
    files: { '/readme-frame.html': hostPage((readmeFrame ?? '').replace('src="/intro/"', 'src="/?speed=14&hold=60"')) },
  });
  const framed = `${server.origin}/?speed=14&hold=60`;
  otherSite = await servePage(pageDir, {
    files: {
      '/frame-fullscreen.html': hostPage(`<iframe src="${framed}" allow="fullscreen"></iframe>`),
      '/frame-plain.html': hostPage(`<iframe src="${framed}"></iframe>`),
    },
  });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  await otherSite?.close();
});

const viewports = [
  { name: '960x720', width: 960, height: 720 },
  { name: '1280x720', width: 1280, height: 720 },
  { name: '1280x720 at 2x', width: 1280, height: 720, deviceScaleFactor: 2 },
  { name: 'phone', width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  { name: 'phone turned', width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
];

for (const viewport of viewports) {
  test(`the picture at ${viewport.name}: 4:3, centred, whole and sharp`, async () => {
    const page = await openPage(browser, `${server.origin}/?speed=14&hold=400`, viewport);
    try {
      await until(page, () => window.bbsIntro.held === 400);
      const box = await page.evaluate(() => {
        const view = document.getElementById('view');
        const r = view.getBoundingClientRect();
        return { x: r.x, y: r.y, w: r.width, h: r.height, pixels: [view.width, view.height],
          inner: [window.innerWidth, window.innerHeight], ratio: window.devicePixelRatio };
      });
      const dpr = viewport.deviceScaleFactor ?? 1;
      const px = 1 / dpr + 1e-6;  // one device pixel
      const [vw, vh] = box.inner;
      assert.equal(box.ratio, dpr);
      assert.ok(Math.abs(box.w * 3 - box.h * 4) <= 4 * px, `4:3: ${box.w} x ${box.h}`);
      assert.ok(box.x >= -px && box.y >= -px && box.x + box.w <= vw + px && box.y + box.h <= vh + px,
        `whole: ${JSON.stringify(box)}`);
      assert.ok(Math.abs(box.w - vw) <= px || Math.abs(box.h - vh) <= px, `as large as fits: ${JSON.stringify(box)}`);
      assert.ok(Math.abs(box.x - (vw - box.x - box.w)) <= px && Math.abs(box.y - (vh - box.y - box.h)) <= px,
        `centred: ${JSON.stringify(box)}`);
      // Sharp: one canvas pixel a device pixel.
      assert.ok(Math.abs(box.pixels[0] - box.w * dpr) <= 1 && Math.abs(box.pixels[1] - box.h * dpr) <= 1,
        `${box.pixels} canvas pixels for ${box.w * dpr} x ${box.h * dpr} device pixels`);
      assert.deepEqual(page.faults, []);
    } finally {
      await page.closeWindow();
    }
  });
}

test('whole-number nearest enlargement first: at 960 wide each source pixel is three equal columns', async () => {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=400`, { width: 960, height: 720 });
  try {
    await until(page, () => window.bbsIntro.held === 400);
    const result = await page.evaluate(() => {
      const view = document.getElementById('view');
      const d = window.bbsIntro.viewPixels();
      let unequal = 0, varied = 0;
      for (let y = 0; y < view.height; y += 7) {
        for (let x = 0; x < 320; x++) {
          const at = (y * view.width + 3 * x) * 4;
          for (let i = 1; i < 3; i++)
            for (let c = 0; c < 3; c++) if (d[at + 4 * i + c] !== d[at + c]) unequal++;
          if (x > 0 && d[at] !== d[at - 12]) varied++;
        }
      }
      return { width: view.width, unequal, varied };
    });
    assert.equal(result.width, 960);
    assert.equal(result.unequal, 0);
    assert.ok(result.varied > 1000, 'the picture is drawn');
  } finally {
    await page.closeWindow();
  }
});

test('keys the intro takes do not reach the browser; Ctrl, Alt and Meta combinations do', async () => {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=400`);
  try {
    await until(page, () => window.bbsIntro.held === 400);
    await page.evaluate(() => {
      window.seen = [];
      window.addEventListener('keydown', (e) => window.seen.push([e.key, e.defaultPrevented]));
    });
    for (const key of ['ArrowDown', 'PageDown', 'End', 'Tab', 'F1']) await page.keyboard.press(key);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyA');
    await page.keyboard.up('Control');
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.up('Alt');
    const seen = await page.evaluate(() => window.seen.filter(([k]) => !['Control', 'Alt'].includes(k)));
    assert.deepEqual(seen, [['ArrowDown', true], ['PageDown', true], ['End', true], ['Tab', true], ['F1', true],
      ['a', false], ['ArrowLeft', false]]);
    assert.deepEqual(await page.evaluate(() => [window.scrollX, window.scrollY]), [0, 0]);
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

test('the full-screen button and Alt+Enter toggle full screen', async () => {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=100`);
  try {
    await until(page, () => window.bbsIntro.held === 100);
    await page.click('#fullscreen');
    await until(page, () => document.fullscreenElement?.id === 'stage', undefined, 10000);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(page, () => document.fullscreenElement === null, undefined, 10000);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(page, () => document.fullscreenElement?.id === 'stage', undefined, 10000);
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

test('a mouse click on the picture is not a key (it only gives the page the keyboard)', async () => {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=400`);
  try {
    await until(page, () => window.bbsIntro.held === 400);
    await page.mouse.click(480, 360);
    await page.evaluate(() => window.bbsIntro.hold(1000));
    await until(page, () => window.bbsIntro.held === 1000);
    assert.equal(await page.evaluate(() => window.bbsIntro.state), 'graphics', 'the scroller goes on');
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

// Each refresh redraws only the view rows that read the rows that changed
// (WebGL keeps the rest in its preserved drawing buffer); the picture must
// be the one a whole redraw (a resize) gives.
for (const viewport of [viewports[0], viewports[2], viewports[3]]) for (const draw of ['webgl', 'canvas']) {
  test(`drawing only the changed rows leaves the picture a whole redraw gives, at ${viewport.name} (${draw})`, async () => {
    const page = await openPage(browser, `${server.origin}/?speed=14&hold=900&draw=${draw}`, viewport);
    try {
      await until(page, () => window.bbsIntro.held === 900);
      const viewPixels = () => page.evaluate(() => {
        return window.bbsIntro.viewPixels();
      });
      const banded = await viewPixels();
      await page.evaluate(() => window.dispatchEvent(new Event('resize')));
      const whole = await viewPixels();
      assert.equal(banded.length, whole.length);
      let differing = 0;
      for (let i = 0; i < whole.length; i++) if (banded[i] !== whole[i]) differing++;
      assert.equal(differing, 0, `${differing} of ${whole.length} channel values differ`);
      assert.deepEqual(page.faults, []);
    } finally {
      await page.closeWindow();
    }
  });
}

// WebGL draws what the canvas draws: the same whole steps and the same
// smoothed last step. Where a view pixel's sample falls exactly half-way
// between two step pixels, the GPU's and the canvas's rounding may pick
// different sixteenths: at most 0.1% of the channel values, by at most 16.
for (const [viewport, exact] of [[viewports[0], true], [viewports[1], true], [viewports[2], true],
  [viewports[3], false], [{ name: '1000x700', width: 1000, height: 700 }, false]]) {
  test(`WebGL draws the canvas's picture at ${viewport.name}${exact ? ', exactly' : ''}`, async () => {
    const shown = {};
    for (const draw of ['webgl', 'canvas']) {
      const page = await openPage(browser, `${server.origin}/?speed=14&hold=400&draw=${draw}`, viewport);
      try {
        await until(page, () => window.bbsIntro.held === 400 && window.bbsIntro.refresh === 400);
        shown[draw] = await page.evaluate(() => ({ by: window.bbsIntro.drawnBy, pixels: window.bbsIntro.viewPixels() }));
        assert.deepEqual(page.faults, []);
      } finally {
        await page.closeWindow();
      }
    }
    assert.equal(shown.webgl.by, 'webgl', 'WebGL is there (SwiftShader), so the page draws with it');
    assert.equal(shown.canvas.by, 'canvas');
    const [a, b] = [shown.webgl.pixels, shown.canvas.pixels];
    assert.equal(a.length, b.length);
    let differing = 0, most = 0;
    for (let i = 0; i < a.length; i++) {
      if (a[i] !== b[i]) differing++;
      most = Math.max(most, Math.abs(a[i] - b[i]));
    }
    if (exact) assert.equal(differing, 0, `${differing} channel values differ, by up to ${most}`);
    else assert.ok(differing <= a.length / 1000 && most <= 16, `${differing} channel values differ, by up to ${most}`);
  });
}

// WebGL drawn in software (SwiftShader here) costs more than the canvas:
// the page draws with the canvas unless told (?draw=webgl).
test('the canvas draws where WebGL is drawn in software', async () => {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=60`);
  try {
    await until(page, () => window.bbsIntro.held === 60);
    const seen = await page.evaluate(() => {
      const g = document.createElement('canvas').getContext('webgl2');
      const named = g.getExtension('WEBGL_debug_renderer_info');
      return { renderer: g.getParameter(named.UNMASKED_RENDERER_WEBGL), by: window.bbsIntro.drawnBy };
    });
    assert.match(seen.renderer, /SwiftShader/);
    assert.equal(seen.by, 'canvas');
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

// A lost WebGL context: the canvas draws from then on, the same picture.
test('the canvas draws once the WebGL context is lost', async () => {
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=400&draw=webgl`);
  try {
    await until(page, () => window.bbsIntro.held === 400 && window.bbsIntro.refresh === 400);
    const before = await page.evaluate(() => ({ by: window.bbsIntro.drawnBy, pixels: window.bbsIntro.viewPixels() }));
    assert.equal(before.by, 'webgl');
    await page.evaluate(() => document.getElementById('view').getContext('webgl2').getExtension('WEBGL_lose_context').loseContext());
    await until(page, () => window.bbsIntro.drawnBy === 'canvas');
    const after = await page.evaluate(() => window.bbsIntro.viewPixels());
    assert.deepEqual(after, before.pixels, 'the same picture');
    await page.evaluate(() => window.bbsIntro.hold(420));
    await until(page, () => window.bbsIntro.held === 420 && window.bbsIntro.refresh === 420);
    assert.equal(await page.evaluate(() => window.bbsIntro.state), 'graphics', 'the intro plays on');
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

// The controls (the look and full-screen buttons) never cover the picture: in a bar beside it where one has
// room for them, else hidden until the pointer moves over the page.
const controlViewports = [
  { name: '960x720 (no bars)', width: 960, height: 720, bar: false },
  { name: '200x150 (no bars)', width: 200, height: 150, bar: false },
  { name: '1280x720 (bars left and right)', width: 1280, height: 720, bar: true },
  { name: 'phone (bars above and below)', width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true, bar: true },
];
for (const viewport of controlViewports) for (const id of ['fullscreen', 'look']) {
  test(`at ${viewport.name} the ${id} button leaves the picture uncovered`, async () => {
    const page = await openPage(browser, `${server.origin}/?speed=14&hold=400`, viewport);
    try {
      await until(page, () => window.bbsIntro.held === 400);
      const look = () => page.evaluate((id) => {
        const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        const button = document.getElementById(id);
        const style = getComputedStyle(document.getElementById('controls'));
        return { button: box(button), view: box(document.getElementById('view')),
          shown: button.getClientRects().length > 0 && style.opacity !== '0' && style.pointerEvents !== 'none' };
      }, id);
      const overlap = ({ button: [l, t, r, b], view: [vl, vt, vr, vb] }) => l < vr && vl < r && t < vb && vt < b;
      const before = await look();
      if (viewport.bar) {
        assert.ok(before.shown, 'shown in the bar');
        assert.ok(!overlap(before), `the button ${before.button} is off the picture ${before.view}`);
      } else {
        assert.ok(!before.shown || !overlap(before), `the button ${before.button} covers the picture ${before.view}`);
        await page.mouse.move(viewport.width / 2, viewport.height / 2);
        await page.mouse.move(viewport.width / 3, viewport.height / 3);
        await until(page, () => getComputedStyle(document.getElementById('controls')).opacity === '1');
        assert.ok((await look()).shown, 'shown once the pointer moves');
      }
      assert.deepEqual(page.faults, []);
    } finally {
      await page.closeWindow();
    }
  });
}

// Where the page may not go full screen there is no button for it.
for (const { name, host, allowed } of [
  { name: 'another site\'s frame with allow="fullscreen"', host: '/frame-fullscreen.html', allowed: true },
  { name: 'another site\'s frame without it', host: '/frame-plain.html', allowed: false },
]) {
  test(`in ${name} the full-screen button is ${allowed ? 'there' : 'hidden'}`, async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const faults = [];
    page.on('pageerror', (e) => faults.push(e.message));
    page.on('console', (m) => { if (m.type() === 'error' && !adAbsent(m)) faults.push(m.text()); });
    try {
      await page.goto(`${otherSite.origin}${host}`, { waitUntil: 'load' });
      const frame = page.frames().find((f) => f !== page.mainFrame());
      await frame.waitForFunction(() => window.bbsIntro?.held === 60, { timeout: 60000, polling: 20 });
      const seen = await frame.evaluate(() => ({ enabled: document.fullscreenEnabled,
        button: document.getElementById('fullscreen').getClientRects().length > 0 }));
      assert.deepEqual(seen, { enabled: allowed, button: allowed });
      assert.deepEqual(faults, []);
    } finally {
      await context.close();
    }
  });
}

test('the page keeps one pixel-ratio listener however often it is laid out', async () => {
  // Every media query's change listeners, counted as they are added and
  // removed (a once listener goes when it fires).
  const countListeners = (page) => page.evaluateOnNewDocument(() => {
    const lists = new Set();
    window.mediaListeners = () => [...lists].flatMap((list) => [...list.listening].map(() => list.media));
    const add = MediaQueryList.prototype.addEventListener, remove = MediaQueryList.prototype.removeEventListener;
    MediaQueryList.prototype.addEventListener = function (type, fn, options) {
      if (type === 'change') {
        lists.add(this);
        (this.listening ??= new Set()).add(fn);
        if (options?.once) add.call(this, 'change', () => this.listening.delete(fn), { once: true });
      }
      return add.call(this, type, fn, options);
    };
    MediaQueryList.prototype.removeEventListener = function (type, fn, options) {
      if (type === 'change') this.listening?.delete(fn);
      return remove.call(this, type, fn, options);
    };
  });
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=60`, { width: 960, height: 720 }, countListeners);
  try {
    await until(page, () => window.bbsIntro.held === 60);
    for (let i = 0; i < 10; i++) await page.setViewport({ width: 640 + 32 * i, height: 480 + 16 * i });
    await page.evaluate(() => { for (let i = 0; i < 200; i++) window.dispatchEvent(new Event('resize')); });
    assert.deepEqual(await page.evaluate(() => window.mediaListeners()), ['(resolution: 1dppx)']);
    // A new pixel ratio is still noticed, by one listener for the new one.
    await page.setViewport({ width: 960, height: 720, deviceScaleFactor: 2 });
    await until(page, () => document.getElementById('view').width === 1920);
    assert.deepEqual(await page.evaluate(() => window.mediaListeners()), ['(resolution: 2dppx)']);
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
  }
});

// The README's frame: 4:3 at a phone's width and at a desktop's.
for (const width of [390, 1200]) {
  test(`the README's frame is 4:3 in a page ${width} px wide`, async () => {
    assert.ok(readmeFrame, 'the README gives a frame');
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    try {
      await page.setViewport({ width, height: 900 });
      await page.goto(`${server.origin}/readme-frame.html`, { waitUntil: 'load' });
      const frame = page.frames().find((f) => f !== page.mainFrame());
      await frame.waitForFunction(() => window.bbsIntro?.held === 60, { timeout: 60000, polling: 20 });
      const box = await page.evaluate(() => {
        const r = document.querySelector('iframe').getBoundingClientRect();
        return { w: r.width, h: r.height, right: r.right };
      });
      assert.ok(box.w > 0 && box.right <= width, `the frame fits the page: ${JSON.stringify(box)}`);
      assert.ok(Math.abs(box.h - (box.w * 3) / 4) <= 1, `${box.w} x ${box.h} is not 4:3`);
      // The picture fills the frame: no bars.
      const view = await frame.evaluate(() => {
        const r = document.getElementById('view').getBoundingClientRect();
        return [r.width, r.height, window.innerWidth, window.innerHeight];
      });
      assert.ok(Math.abs(view[0] - view[2]) <= 1 && Math.abs(view[1] - view[3]) <= 1, `the picture ${view}`);
    } finally {
      await context.close();
    }
  });
}
