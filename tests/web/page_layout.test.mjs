// The picture's place in the page: 4:3, centred, whole, sharp at the
// screen's pixel density, at a desktop's sizes and a phone's; whole-number
// enlargement first; the page's keys and the browser's; full screen.
import assert from 'node:assert/strict';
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
      const d = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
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

// Each refresh redraws only the view rows that read the rows that changed;
// the picture must be the one a whole redraw (a resize) gives.
for (const viewport of [viewports[0], viewports[2], viewports[3]]) {
  test(`drawing only the changed rows leaves the picture a whole redraw gives, at ${viewport.name}`, async () => {
    const page = await openPage(browser, `${server.origin}/?speed=14&hold=900`, viewport);
    try {
      await until(page, () => window.bbsIntro.held === 900);
      const viewPixels = () => page.evaluate(() => {
        const view = document.getElementById('view');
        return Array.from(view.getContext('2d').getImageData(0, 0, view.width, view.height).data);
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
