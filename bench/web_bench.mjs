#!/usr/bin/env node
// The web page in headless Chromium (software rendering): what the page
// loads, gzipped; navigation to the first drawn frame; the page's time per
// animation frame during the scroller and the browser's CPU while playing,
// drawn through WebGL and by the canvas, side by side with a floor page.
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

  // 3. and 4. The intro on real time, drawn through WebGL and by the canvas,
  // sharp and with the monitor's look (crt, crt-cv: by the program), beside
  // a floor page: one whose animation frame writes a whole 320 x 200
  // canvas with putImageData and lets CSS enlarge it to 960 x 720
  // (image-rendering: pixelated), the least a page showing a changing VGA
  // picture does. Each in a browser of its own, side by side, read in
  // alternating order each round: per frame during the scroller the page's
  // own time (wasm and JavaScript together) and its drawing, and the CPU of
  // all of each browser's processes (its GPU process draws WebGL).
  {
    const floorHtml = '<!doctype html><body style="margin:0;background:#000">' +
      '<canvas id="c" width="320" height="200" style="width:960px;height:720px;image-rendering:pixelated"></canvas><script>' +
      'var x = document.getElementById("c").getContext("2d"); var img = x.createImageData(320, 200); var n = 0;' +
      '(function f() { var d = new Uint32Array(img.data.buffer); for (var i = 0; i < d.length; i++) d[i] = 0xFF000000 | ((i + n) * 2654435761 >>> 8);' +
      ' n++; x.putImageData(img, 0, 0); requestAnimationFrame(f); })();</script>';
    const kinds = [['webgl', '/?draw=webgl'], ['canvas', '/?draw=canvas'], ['crt', '/?draw=webgl&look=crt'],
      ['crt-cv', '/?draw=canvas&look=crt'], ['floor', null]];
    const browsers = {}, pages = {};
    for (const [kind, path] of kinds) {
      browsers[kind] = await launchBrowser();
      if (path) {
        pages[kind] = await openPage(browsers[kind], `${server.origin}${path}`);
      } else {
        pages[kind] = await (await browsers[kind].createBrowserContext()).newPage();
        await pages[kind].setViewport({ width: 960, height: 720 });
        await pages[kind].setContent(floorHtml);
      }
    }
    for (const kind of ['webgl', 'canvas', 'crt', 'crt-cv']) await until(pages[kind], () => window.bbsIntro.refresh > 200);  // the scroller runs
    const browserCpu = async (browser) => {
      const session = await browser.target().createCDPSession();
      const { processInfo } = await session.send('SystemInfo.getProcessInfo');
      await session.detach();
      return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
    };
    const rounds = [];
    for (let round = 0; round < 6; round++) {
      const order = round % 2 ? [...kinds].reverse() : kinds;
      const before = {}, cpu0 = {}, cpu1 = {};
      for (const [kind, path] of order) if (path) before[kind] = await pages[kind].evaluate(() => window.bbsIntro.work.length);
      for (const [kind] of order) cpu0[kind] = await browserCpu(browsers[kind]);
      const t0 = performance.now();
      await sleep(4000);
      const t1 = performance.now();
      for (const [kind] of order) cpu1[kind] = await browserCpu(browsers[kind]);
      const r = {};
      for (const [kind, path] of kinds) {
        r[kind] = { cpu: (cpu1[kind] - cpu0[kind]) / ((t1 - t0) / 1000) };
        if (!path) continue;
        const { work, drawing } = await pages[kind].evaluate((from) => ({
          work: window.bbsIntro.work.slice(from), drawing: window.bbsIntro.drawing.slice(from) }), before[kind]);
        const mean = (xs) => xs.reduce((a, b) => a + b, 0) / Math.max(xs.length, 1);
        Object.assign(r[kind], { work: mean(work), work50: median(work), work95: quantile(work, 0.95),
          drawing: mean(drawing), wasm: mean(work.map((w, i) => w - drawing[i])), frames: work.length });
      }
      if (Object.values(r).some((k) => !(k.cpu > 0))) throw new Error('a browser\'s CPU counter did not move');
      rounds.push(r);
    }
    const scroller = await pages.webgl.evaluate(() => window.bbsIntro.refresh);
    for (const [kind] of kinds) await browsers[kind].close();
    const m = (kind, k) => median(rounds.map((r) => r[kind][k]));
    for (const kind of ['webgl', 'canvas', 'crt', 'crt-cv']) {
      console.log(`frame      ${kind.padEnd(6)} the page's time per animation frame in the scroller (wasm and JavaScript): ` +
        `${kind.startsWith('crt') ? '(the monitor\'s look; goal p95 <= 1 ms) ' : ''}mean ${fmt(m(kind, 'work'))} ms (goal <= 0.2 ms), median ${fmt(m(kind, 'work50'))}, 95th percentile ` +
        `${fmt(m(kind, 'work95'))} ms; of it drawing ${fmt(m(kind, 'drawing'))} ms, wasm ${fmt(m(kind, 'wasm'))} ms ` +
        `(means; the page's clock has 0.1 ms steps); ${rounds.reduce((s, r) => s + r[kind].frames, 0)} frames`);
    }
    for (const kind of ['webgl', 'canvas', 'crt', 'crt-cv']) {
      console.log(`cpu        ${kind.padEnd(6)} all the browser's processes while playing: ${fmt(100 * m(kind, 'cpu'), 1)}% of a core; ` +
        `floor page: ${fmt(100 * m('floor', 'cpu'), 1)}%; ratio ${fmt(median(rounds.map((r) => r[kind].cpu / r.floor.cpu)), 2)} ` +
        `(goal <= 1.0; medians of ${rounds.length} rounds of 4 s, side by side, to refresh ${scroller})`);
    }
  }
} catch (e) {
  console.error(`web_bench: ${e.message}`);
  process.exitCode = 1;
} finally {
  await server.close();
}
