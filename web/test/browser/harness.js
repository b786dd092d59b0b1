// Starts the built service from a fresh copy of build/run on its fixed port and
// opens the editor in Debian's Chromium through playwright-core.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, it } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ADDRESS = 'http://127.0.0.1:8080';
export const RUN_DIR = process.env.TAVREL_RUN_DIR ?? path.resolve(here, '../../../build/run');
export const DATA_DIR = process.env.TAVREL_TEST_DATA_DIR ?? path.resolve(here, '../../../tests/data');
export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
// Set to a folder to save screenshots of the main views there.
export const SCREENSHOT_DIR = process.env.TAVREL_SCREENSHOTS ? path.resolve(process.env.TAVREL_SCREENSHOTS) : null;

export const fixture = (name) => path.join(DATA_DIR, 'genbank', name);

// The aligner stand-in: reads the sequence file it is given and posts one
// alignment back, as the real aligner does when its user saves.
const ALIGNER_STUB = `#!/usr/bin/env node
const fs = require('fs');
const args = process.argv.slice(2);
const file = args[args.indexOf('--seq1-file') + 1];
const text = fs.readFileSync(file, 'utf8');
const lines = text.split(/\\r?\\n/);
const seq1 = lines.filter((l) => !l.startsWith('>') && !l.startsWith(';')).join('');
// Named like the stretch, as the real aligner names what it saves.
const name = lines[0].slice(1).split(' range=')[0];
// The read differs from the stretch at its tenth base.
const read = seq1.slice(0, 9) + (seq1[9] === 'A' ? 'C' : 'A') + seq1.slice(10);
// A made-up trace: one peak of the called base every ten points.
const trace = { A: [], C: [], G: [], T: [], peaks: [], quality: [] };
for (let i = 0; i < seq1.length * 10; i += 1) {
  const base = Math.floor(i / 10);
  for (const channel of 'ACGT') trace[channel].push(seq1[base] === channel ? Math.round(100 * Math.exp(-(((i % 10) - 5) ** 2) / 4)) : 3);
}
for (let i = 0; i < seq1.length; i += 1) { trace.peaks.push(i * 10 + 5); trace.quality.push(40); }
fetch('http://127.0.0.1:8080/api/save-alignment', {
  method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ name, seq1, seq2: read, aligned1: seq1, aligned2: read,
    match_line: '|'.repeat(9) + '.' + '|'.repeat(seq1.length - 10), strand_used: 'sense', score: seq1.length,
    seq2_name: 'read-1', trace_hires: trace, args }),
}).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1));
`;

async function answers() {
  try {
    await fetch(`${ADDRESS}/`);
    return true;
  } catch {
    return false;
  }
}

// Another service on the fixed port (a test of another suite) would answer in
// place of ours: wait for it to go away first.
async function waitForFreePort(seconds = 120) {
  const deadline = Date.now() + seconds * 1000;
  while (await answers()) {
    if (Date.now() > deadline) throw new Error('port 8080 stays taken by another service');
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function waitForService(child, seconds = 15) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`tavrel ended with status ${child.exitCode}`);
    try {
      const answer = await fetch(`${ADDRESS}/`);
      // Ours must still be running: a service that lost the port ends at once.
      await new Promise((resolve) => setTimeout(resolve, 150));
      if (child.exitCode !== null) throw new Error(`tavrel ended with status ${child.exitCode}`);
      if (answer.ok) return;
    } catch { /* not listening yet */ }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('tavrel did not start listening on port 8080');
}

export async function startWorkbench({ alignerStub = true } = {}) {
  if (!fs.existsSync(path.join(RUN_DIR, 'tavrel'))) throw new Error(`no built tavrel in ${RUN_DIR}`);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-web-'));
  fs.cpSync(RUN_DIR, folder, {
    recursive: true,
    filter: (source) => !/\.db$/.test(source) && path.basename(source) !== 'Plasmid',
  });
  if (alignerStub) {
    fs.rmSync(path.join(folder, 'sequence_aligner'), { force: true });
    fs.writeFileSync(path.join(folder, 'sequence_aligner'), ALIGNER_STUB, { mode: 0o755 });
  }
  const environment = { ...process.env };
  delete environment.DISPLAY;
  delete environment.WAYLAND_DISPLAY;
  await waitForFreePort();
  const service = spawn(path.join(folder, 'tavrel'), [], { cwd: folder, env: environment, stdio: 'ignore' });
  await waitForService(service);
  let closing = false;
  service.once('exit', (code, signal) => {
    // Something else on the fixed port (another suite's /api/exit) ends ours.
    if (!closing) console.error(`tavrel ended during the browser tests (status ${code ?? signal})`);
  });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    // The machine has no network beyond loopback: nothing may try to reach out.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-default-apps', '--disable-extensions', '--disable-domain-reliability',
      '--metrics-recording-only', '--no-pings', '--disable-features=Translate,OptimizationHints,MediaRouter'],
  });
  const context = await browser.newContext({ viewport: { width: 1440, height: 1000 }, acceptDownloads: true });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  const outside = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(ADDRESS) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) {
      outside.push(request.url());
    }
  });
  await page.goto(ADDRESS);
  return {
    folder,
    page,
    pageErrors,
    outside,
    // For a test that stops the service itself.
    expectExit() {
      closing = true;
      return new Promise((resolve) => (service.exitCode !== null ? resolve(service.exitCode) : service.once('exit', resolve)));
    },
    async close() {
      closing = true;
      await browser.close().catch(() => {});
      service.kill('SIGKILL');
      await new Promise((resolve) => (service.exitCode !== null ? resolve() : service.once('exit', resolve)));
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Whether the running service has a route (a route it lacks answers without
// an error envelope); tests of endpoints that have not landed are skipped.
export async function hasRoute(method, route, body) {
  const answer = await fetch(`${ADDRESS}${route}`, {
    method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (answer.status !== 404 && answer.status !== 405) return true;
  const text = await answer.text();
  try { return typeof JSON.parse(text).error === 'string'; } catch { return false; }
}

export async function screenshot(page, name) {
  if (!SCREENSHOT_DIR) return;
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, name) });
}

// Opens a text file through the page's file input, as a user would.
export async function openFile(page, filePath) {
  await page.setInputFiles('#open-file', filePath);
  await page.waitForFunction(() => !document.querySelector('#file-status').classList.contains('busy'));
  return page.textContent('#file-status');
}

export async function statusOf(page, id) {
  await page.waitForFunction((selector) => {
    const element = document.querySelector(selector);
    return element.textContent && !element.classList.contains('busy');
  }, id, { timeout: 60000 });
  return { text: await page.textContent(id), error: await page.$eval(id, (e) => e.classList.contains('error')) };
}

// The editor's "analyses settled" signal: no automatic analysis of the
// current sequence waits or runs, so nothing replaces the views under a test.
export async function analysesSettled(page) {
  await page.waitForFunction(() => document.body.dataset.analysesSettled === 'true', null, { timeout: 60000 });
}

// One group of browser tests: a service of its own and a fresh page, checked
// at the end for requests beyond the service and for script errors.
export function useWorkbench(options) {
  const handle = { workbench: null, page: null };
  let started;
  // Resolves with the page once the service and the browser are up.
  handle.ready = new Promise((resolve) => { started = resolve; });
  before(async () => {
    handle.workbench = await startWorkbench(options);
    handle.page = handle.workbench.page;
    started(handle.page);
  });
  after(async () => {
    await handle.workbench?.close();
  });
  return handle;
}

export function checkPageHygiene(handle) {
  it('the page made no request beyond the service and raised no script error', () => {
    assert.deepEqual(handle.workbench.outside, []);
    assert.deepEqual(handle.workbench.pageErrors.map(String), []);
  });
}

// Page helpers that the groups share.
export const model = (page) => page.evaluate(() => window.tavrelEditor.plasmid());
export const count = (page, selector) => page.$$eval(selector, (nodes) => nodes.length);
export const openTab = (page, name) => page.click(`[role="tab"][data-tab="${name}"]`);

export async function openPbad30(page) {
  assert.match(await openFile(page, fixture('pBAD30.gb')), /Opened pBAD30 \(4923 bp, 13 features\)/);
  await analysesSettled(page);
}
