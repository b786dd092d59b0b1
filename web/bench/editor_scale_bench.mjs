// The editor at three sizes, in Chromium against the built service: open,
// first map, default analyses, a 1 kb selection on the map, one typed base,
// undo, scrolling the sequence view from start to end and opening each tab.
// Records wall times, every main-thread long task and the page's memory, and
// prints a table. Run inside a network namespace of its own (port 8080 is fixed):
//
//   unshare -n sh -c 'ip link set lo up && cd web && npm run bench:scale'
//
// Needs the built service (make build) and, for the 154 kb record, Debian's
// python-biopython-doc (tools/deps/bench.txt).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fixture, openFile, randomBases, startWorkbench } from '../test/browser/harness.js';

const STEP_TIMEOUT_MS = 240_000;
const CHLOROPLAST = '/usr/share/doc/python-biopython-doc/Tests/GenBank/NC_000932.gb.gz';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-bench-'));

// 2,097,152 bases from a fixed seed, as a FASTA file.
function generatedFasta(length = 2 ** 21) {
  const text = randomBases(length, 2097152);
  const lines = [];
  for (let i = 0; i < length; i += 70) lines.push(text.slice(i, i + 70));
  const file = path.join(scratch, 'random-2097152.fasta');
  fs.writeFileSync(file, `>random2M generated, ${length} bases\n${lines.join('\n')}\n`);
  return file;
}

function chloroplastRecord() {
  if (!fs.existsSync(CHLOROPLAST)) return null;
  const file = path.join(scratch, 'NC_000932.gb');
  fs.writeFileSync(file, zlib.gunzipSync(fs.readFileSync(CHLOROPLAST)));
  return file;
}

const RECORDS = [
  { label: '8.6 kb plasmid (addgene 11664)', file: () => fixture('addgene-plasmid-11664.gbk') },
  { label: 'NC_000932 (154 kb)', file: chloroplastRecord },
  { label: 'generated 2,097,152 bases', file: generatedFasta },
];

// Long tasks are observed from the first script on.
const OBSERVE_LONG_TASKS = () => {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
};

// Runs `action` in the page and waits for the frame that shows its effect.
function timedInPage(page, action, argument) {
  return page.evaluate(async ([source, arg]) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const started = performance.now();
    // eslint-disable-next-line no-new-func
    await new Function('arg', `return (${source})(arg)`)(arg);
    await frame();
    return performance.now() - started;
  }, [action.toString(), argument]);
}

// A drag over `from`..`to` on the map, as mouse events on its drawing.
function dragOnMap({ from, to }) {
  const length = Number(document.querySelector('#map svg').dataset.length);
  const point = (position) => {
    const svg = document.querySelector('#map svg');
    const p = svg.createSVGPoint();
    if (svg.classList.contains('circular')) {
      const angle = ((position - 0.5) / length) * 2 * Math.PI;
      const radius = Number(svg.dataset.radius);
      p.x = radius * Math.sin(angle);
      p.y = -radius * Math.cos(angle);
    } else {
      const from = Number(svg.dataset.from);
      p.x = 30 + ((position - from + 0.5) / (Number(svg.dataset.to) - from + 1)) * 940;
      p.y = 0;
    }
    return p.matrixTransform(svg.getScreenCTM());
  };
  const fire = (type, target, { x, y }) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
  // Each point is taken on the drawing as it is then: the map redraws as the selection grows.
  fire('mousedown', document.querySelector('#map svg'), point(from));
  fire('mousemove', document.querySelector('#map svg'), point(Math.round((from + to) / 2)));
  const end = point(to);
  fire('mousemove', document.querySelector('#map svg'), end);
  fire('mouseup', window, end);
}

async function waitFor(page, predicate, argument) {
  await page.waitForFunction(predicate, argument, { timeout: STEP_TIMEOUT_MS, polling: 'raf' });
}

async function heapMb(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'JSHeapUsedSize').value / 2 ** 20;
}

async function measure(page, cdp, record, file) {
  const row = { record: record.label };
  const heap = [];
  const sample = async () => heap.push(await heapMb(cdp));
  await page.reload();
  await page.evaluate(() => { window.benchLongTasks = window.benchLongTasks ?? []; });
  const opened = Date.now();
  await openFile(page, file);
  const length = await page.evaluate(() => window.tavrelEditor.plasmid().sequence.length);
  row.bases = length;
  await waitFor(page, (n) => document.querySelector(`#map svg[data-length="${n}"]`), length);
  row.openMs = Date.now() - opened;
  const firstMapAt = await page.evaluate(() => performance.now());
  await waitFor(page, () => {
    const status = document.querySelector('#sites-status');
    return status.textContent && !status.classList.contains('busy');
  });
  row.sitesMs = Date.now() - opened;
  row.sitesStatus = await page.textContent('#sites-status');
  row.siteAnswer = await page.evaluate(() => window.tavrelEditor.state.sites.answer ?? null);
  await sample();

  const from = Math.floor(length / 3);
  row.select1kbMs = await timedInPage(page, dragOnMap, { from, to: from + 999 });
  row.selection = await page.textContent('#selection-info');
  await page.evaluate((cursor) => window.tavrelEditor.select({ cursor }), from + 500);
  // The typed base shows in the sequence view in the next frame; the map
  // follows when the page is idle: both are timed.
  Object.assign(row, await page.evaluate(async (before) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const started = performance.now();
    document.querySelector('#sequence').dispatchEvent(new KeyboardEvent('keydown', { key: 'A', bubbles: true, cancelable: true }));
    await frame();
    const typeMs = performance.now() - started;
    while (!document.querySelector(`#map svg[data-length="${before + 1}"]`)) await frame();
    return { typeMs, typeMapMs: performance.now() - started };
  }, length));
  row.undoMs = await timedInPage(page, () => document.querySelector('#undo').click());
  await sample();

  row.scroll = await page.evaluate(async () => {
    const view = document.querySelector('#sequence');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    view.scrollTop = 0;
    await frame();
    const steps = 60;
    const started = performance.now();
    let longest = 0;
    for (let step = 1; step <= steps; step += 1) {
      const before = performance.now();
      view.scrollTop = ((view.scrollHeight - view.clientHeight) * step) / steps;
      await frame();
      longest = Math.max(longest, performance.now() - before);
    }
    const rows = view.querySelectorAll('.seq-row');
    return { totalMs: performance.now() - started, longestFrameMs: longest, lastRowStart: Number(rows[rows.length - 1]?.dataset.start ?? 0) };
  });
  row.tabs = {};
  for (const tab of await page.$$eval('[role="tab"]', (tabs) => tabs.map((t) => t.dataset.tab))) {
    row.tabs[tab] = await timedInPage(page, (name) => document.querySelector(`[role="tab"][data-tab="${name}"]`).click(), tab);
  }
  await page.evaluate(() => document.querySelector('[role="tab"]').click());
  await sample();
  const tasks = await page.evaluate(() => window.benchLongTasks);
  const after = tasks.filter((task) => task.start >= firstMapAt);
  row.longTasksAfterMap = after.length;
  row.longestTaskAfterMapMs = Math.max(0, ...after.map((task) => task.duration));
  row.longestTaskMs = Math.max(0, ...tasks.map((task) => task.duration));
  row.heapMb = Math.max(...heap);
  row.errors = await page.evaluate(() => document.querySelectorAll('.status.error').length);
  return row;
}

const fmt = (ms) => (typeof ms === 'number' ? (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`) : String(ms));

function printTable(rows) {
  const header = ['record', 'bases', 'open→map', 'sites shown', 'select 1 kb', 'type base (map)', 'undo', 'scroll all (longest frame)',
    'slowest tab', 'long tasks after map (longest)', 'JS heap', 'errors'];
  const lines = rows.map((row) => (row.failed ? [row.record, '', `failed: ${row.failed}`] : [
    row.record, row.bases.toLocaleString('en-US'), fmt(row.openMs), fmt(row.sitesMs), fmt(row.select1kbMs), `${fmt(row.typeMs)} (${fmt(row.typeMapMs)})`,
    fmt(row.undoMs), `${fmt(row.scroll.totalMs)} (${fmt(row.scroll.longestFrameMs)})`,
    fmt(Math.max(...Object.values(row.tabs))), `${row.longTasksAfterMap} (${fmt(row.longestTaskAfterMapMs)})`,
    `${Math.round(row.heapMb)} MB`, String(row.errors),
  ]));
  console.log(`| ${header.join(' | ')} |`);
  console.log(`|${header.map(() => '---').join('|')}|`);
  for (const line of lines) console.log(`| ${line.join(' | ')} |`);
  for (const row of rows) {
    if (!row.siteAnswer) continue;
    const { bytes, parseMs } = row.siteAnswer;
    console.log(`${row.record}: compact site answer ${(bytes / 2 ** 20).toFixed(1)} MiB, read in ${fmt(parseMs)} in the worker`);
  }
}

const workbench = await startWorkbench();
const { page } = workbench;
const consoleErrors = [];
page.on('dialog', (dialog) => dialog.accept());
page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
await page.setViewportSize({ width: 1440, height: 900 });
await page.context().addInitScript(OBSERVE_LONG_TASKS);
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const rows = [];
try {
  const only = process.argv.slice(2);
  for (const record of RECORDS) {
    if (only.length && !only.some((word) => record.label.includes(word))) continue;
    const file = record.file();
    if (!file) { rows.push({ record: record.label, failed: 'record not installed' }); continue; }
    try {
      rows.push(await measure(page, cdp, record, file));
    } catch (error) {
      rows.push({ record: record.label, failed: error.message.split('\n')[0] });
    }
  }
} finally {
  await workbench.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
printTable(rows);
if (process.env.TAVREL_BENCH_JSON) fs.writeFileSync(process.env.TAVREL_BENCH_JSON, JSON.stringify(rows, null, 2));
if (consoleErrors.length) console.log(`console errors: ${consoleErrors.slice(0, 5).join(' | ')}`);
