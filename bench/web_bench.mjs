#!/usr/bin/env node
// The web page in headless Chromium (software rendering): what the page
// loads, gzipped; navigation to the first drawn frame; the program's time
// per animation frame during the scroller; the renderer's CPU while playing,
// side by side with an empty page that only runs requestAnimationFrame.
//
//   node bench/web_bench.mjs [PAGE_DIR]      (default: build-web; make web)
//
// Needs Chromium (on PATH, or CHROMIUM) and tests/web's packages (npm ci
// --prefix tests/web). Figures are medians of repeated runs; exit status 1
// when the page cannot be served or driven.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launchBrowser, openPage, servePage, until } from '../tests/web/harness.mjs';

if (process.argv[2] === '--help' || process.argv[2] === '-h') {
  console.log('usage: node bench/web_bench.mjs [PAGE_DIR]   (default: build-web, made by make web)');
  process.exit(0);
}
const dir = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../build-web'));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const fmt = (x, digits = 3) => x.toFixed(digits);

const server = await servePage(dir);
try {
  // 1. Everything the page loads, gzipped (level 9), as a visitor's first visit fetches it.
  {
    const browser = await launchBrowser();
    const page = await openPage(browser, `${server.origin}/`);
    await until(page, () => window.bbsIntro.refresh > 0);
    await page.closeWindow();
    await browser.close();
    // What the folder has of what was asked for (ad.bin, absent, is a 404).
    const files = [...new Set(server.asked)].map((p) => (p === '/' ? 'index.html' : p.slice(1)))
      .filter((f) => existsSync(join(dir, f)));
    let raw = 0, packed = 0;
    for (const f of files) {
      const bytes = readFileSync(join(dir, f));
      const gz = gzipSync(bytes, { level: 9 }).length;
      raw += bytes.length;
      packed += gz;
      console.log(`load       ${f.padEnd(24)} ${String(bytes.length).padStart(8)} B, gzipped ${gz} B`);
    }
    const single = readFileSync(join(dir, 'bbs-intro-single.html'));
    console.log(`load       all the page loads: ${raw} B, gzipped ${fmt(packed / 1024, 1)} KB (goal <= 100 KB)`);
    console.log(`load       single-file page: ${single.length} B, gzipped ${fmt(gzipSync(single, { level: 9 }).length / 1024, 1)} KB`);
  }

  // 2. Navigation start to the first refresh drawn, each load in a fresh browser window.
  {
    const browser = await launchBrowser();
    const times = [];
    for (let i = 0; i < 11; i++) {
      const page = await openPage(browser, `${server.origin}/`);
      await until(page, () => window.bbsIntro.firstFrameMs !== null);
      times.push(await page.evaluate(() => window.bbsIntro.firstFrameMs));
      await page.closeWindow();
    }
    await browser.close();
    console.log(`first      navigation to first drawn frame: median ${fmt(median(times), 1)} ms ` +
      `(min ${fmt(Math.min(...times), 1)}, max ${fmt(Math.max(...times), 1)}, ${times.length} loads; goal <= 100 ms)`);
  }

  // 3. and 4. The intro on real time beside an empty page that runs only
  // requestAnimationFrame, each in a browser of its own: per frame during
  // the scroller the program's time less its drawing, and the renderers' CPU.
  {
    const intro = await launchBrowser();
    const empty = await launchBrowser();
    const introPage = await openPage(intro, `${server.origin}/`);
    const emptyPage = await (await empty.createBrowserContext()).newPage();
    await emptyPage.setViewport({ width: 960, height: 720 });
    await emptyPage.setContent('<!doctype html><body style="background:#000"><script>' +
      'window.frames_seen = 0; (function f() { window.frames_seen++; requestAnimationFrame(f); })();</script>');
    await until(introPage, () => window.bbsIntro.refresh > 200);  // the scroller runs
    const rendererCpu = async (browser) => {
      const session = await browser.target().createCDPSession();
      const { processInfo } = await session.send('SystemInfo.getProcessInfo');
      await session.detach();
      return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
    };
    const rounds = [];
    for (let round = 0; round < 5; round++) {
      const before = await introPage.evaluate(() => window.bbsIntro.work.length);
      const [a0, b0, t0] = [await rendererCpu(intro), await rendererCpu(empty), performance.now()];
      await sleep(4000);
      const [a1, b1, t1] = [await rendererCpu(intro), await rendererCpu(empty), performance.now()];
      const { work, drawing } = await introPage.evaluate((from) => ({
        work: window.bbsIntro.work.slice(from), drawing: window.bbsIntro.drawing.slice(from) }), before);
      const wasm = work.map((w, i) => w - drawing[i]);
      rounds.push({ intro: (a1 - a0) / ((t1 - t0) / 1000), empty: (b1 - b0) / ((t1 - t0) / 1000),
        wasm: median(wasm), wasm95: quantile(wasm, 0.95), wasmMean: wasm.reduce((a, b) => a + b, 0) / wasm.length,
        draw: median(drawing), frames: work.length });
    }
    const scroller = await introPage.evaluate(() => window.bbsIntro.refresh);
    await intro.close();
    await empty.close();
    const m = (k) => median(rounds.map((r) => r[k]));
    console.log(`frame      wasm per animation frame in the scroller: median ${fmt(m('wasm'))} ms, ` +
      `mean ${fmt(m('wasmMean'))} ms, 95th percentile ${fmt(m('wasm95'))} ms (goal <= 0.3 ms; the page's clock ` +
      `has 0.1 ms steps, the mean is finer); drawing ${fmt(m('draw'))} ms; ` +
      `${rounds.reduce((s, r) => s + r.frames, 0)} frames to refresh ${scroller}`);
    console.log(`cpu        renderer CPU while playing: ${fmt(100 * m('intro'), 1)}% of a core; empty page ` +
      `running requestAnimationFrame only: ${fmt(100 * m('empty'), 1)}%; ratio ${fmt(m('intro') / m('empty'), 2)} ` +
      `(medians of ${rounds.length} rounds of 4 s, side by side)`);
  }
} catch (e) {
  console.error(`web_bench: ${e.message}`);
  process.exitCode = 1;
} finally {
  await server.close();
}
