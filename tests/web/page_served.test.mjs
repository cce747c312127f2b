// The page as a site serves it: under the strict Content-Security-Policy the
// README gives, it plays as it does without one and nothing is refused;
// with its program or its script missing or damaged, or with JavaScript
// off, it says so and shows the board's details as text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { difference, launchBrowser, openPage, pageDir, reference, refreshRgb, servePage, until } from './harness.mjs';

const policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The board's details as the intro leaves them: the last screen of the
// headless console (a key in the scroller), without its trailing blank lines.
let details;
function boardDetails() {
  details ??= reference([1201], 1201).console.trimEnd();
  return details;
}

test('under the README\'s Content-Security-Policy the page plays, styled, and nothing is refused', async () => {
  const readme = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../README.md'), 'utf8');
  assert.ok(readme.includes(`Content-Security-Policy: ${policy}`), 'the README gives the policy');
  const ref = reference([60]);
  const server = await servePage(pageDir, { headers: { 'content-security-policy': policy } });
  const page = await openPage(browser, `${server.origin}/?speed=14&hold=60`, { width: 960, height: 720 },
    (p) => p.evaluateOnNewDocument(() => {
      window.refused = [];
      document.addEventListener('securitypolicyviolation',
        (e) => window.refused.push(`${e.violatedDirective}: ${e.blockedURI || 'inline'}`));
    }));
  try {
    await until(page, () => window.bbsIntro.held === 60 && window.bbsIntro.refresh === 60);
    const d = difference(await refreshRgb(page), ref.frames.get(60));
    assert.equal(d.count, 0, `refresh 60 differs in ${d.count} pixels`);
    const seen = await page.evaluate(() => ({
      refused: window.refused,
      background: getComputedStyle(document.body).backgroundColor,
      hiddenCanvases: ['refresh', 'text', 'step'].map((id) => getComputedStyle(document.getElementById(id)).display),
      scrolls: document.scrollingElement.scrollHeight > window.innerHeight ||
        document.scrollingElement.scrollWidth > window.innerWidth,
      icon: document.querySelector('link[rel="icon"]')?.href,
    }));
    assert.deepEqual(seen.refused, []);
    assert.equal(seen.background, 'rgb(0, 0, 0)');
    assert.deepEqual(seen.hiddenCanvases, ['none', 'none', 'none']);
    assert.equal(seen.scrolls, false);
    assert.ok(seen.icon?.startsWith(server.origin + '/'), `the icon is the folder's: ${seen.icon}`);
    assert.ok(server.asked.includes('/icon.png'));
    assert.deepEqual(page.faults, []);
  } finally {
    await page.closeWindow();
    await server.close();
  }
});

// What a visitor sees where the intro cannot play: one line saying so and
// the board's details as text, and nothing of the picture or its controls.
async function expectDetailsShown(page, selector, details) {
  const seen = await page.evaluate((sel) => {
    const box = document.querySelector(sel);
    const shown = (e) => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
    const at = document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2);
    return {
      shown: shown(box),
      line: box?.querySelector('p')?.textContent ?? '',
      details: box?.querySelector('pre')?.textContent ?? '',
      onTop: !!box && box.contains(at),
      button: (() => {
        const button = document.getElementById('fullscreen');
        const r = button.getBoundingClientRect();
        return shown(button) && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === button;
      })(),
    };
  }, selector);
  assert.ok(seen.shown, 'the message is shown');
  assert.ok(seen.onTop, 'over the picture');
  assert.match(seen.line, /cannot play|needs JavaScript/);
  assert.equal(seen.details, details);
  assert.equal(seen.button, false, 'no full-screen button');
}

const wasm = () => readFileSync(join(pageDir, 'index.wasm'));
const failures = [
  { name: 'index.wasm missing', files: () => ({ '/index.wasm': null }) },
  { name: 'index.wasm empty', files: () => ({ '/index.wasm': Buffer.alloc(0) }) },
  { name: 'index.wasm cut short', files: () => ({ '/index.wasm': wasm().subarray(0, wasm().length >> 1) }) },
  { name: 'index.js missing', files: () => ({ '/index.js': null }) },
];
for (const failure of failures) {
  test(`with ${failure.name} the page says so and shows the board's details`, async () => {
    const details = boardDetails();
    const server = await servePage(pageDir, { files: failure.files() });
    const page = await openPage(browser, `${server.origin}/`);
    try {
      const state = await page.evaluate(() => ({ state: window.bbsIntro.state, error: window.bbsIntro.error }));
      assert.equal(state.state, 'error');
      assert.ok(state.error, 'the reason is kept');
      await expectDetailsShown(page, '#failure', details);
    } finally {
      await page.closeWindow();
      await server.close();
    }
  });
}

test('with JavaScript off the page shows the board\'s details', async () => {
  const details = boardDetails();
  const server = await servePage();
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.setJavaScriptEnabled(false);
    await page.setViewport({ width: 960, height: 720 });
    await page.goto(`${server.origin}/`, { waitUntil: 'load' });
    await expectDetailsShown(page, 'noscript > .failure', details);
  } finally {
    await context.close();
    await server.close();
  }
});
