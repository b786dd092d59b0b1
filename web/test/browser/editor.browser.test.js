// The editor in Chromium against the real built service.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { parseSequenceText } from '../../src/formats.js';
import { rotate, toDocument } from '../../src/model.js';
import { DATA_DIR, fixture, hasRoute, openFile, screenshot, startWorkbench, statusOf } from './harness.js';

let workbench;
let page;
const model = () => page.evaluate(() => window.tavrelEditor.plasmid());
const count = (selector) => page.$$eval(selector, (nodes) => nodes.length);
const openTab = (name) => page.click(`[role="tab"][data-tab="${name}"]`);

async function openPbad30() {
  assert.match(await openFile(page, fixture('pBAD30.gb')), /Opened pBAD30 \(4923 bp, 13 features\)/);
}

before(async () => {
  workbench = await startWorkbench();
  page = workbench.page;
});
after(async () => {
  await workbench?.close();
});

describe('opening and drawing', () => {
  it('opens a GenBank file as a circular map with its features and the restriction sites', async () => {
    await openPbad30();
    assert.equal(await count('#map svg.circular path.features'), 13);
    assert.equal(await count('#feature-table tbody tr'), 13);
    const sites = await statusOf(page, '#sites-status');
    assert.equal(sites.error, false, sites.text);
    assert.ok(await count('#map line.sites') > 0);
    await screenshot(page, 'map-pBAD30.png');
  });

  it('draws a linear map on request and shows details on hover', async () => {
    await openPbad30();
    await statusOf(page, '#sites-status');
    await page.selectOption('#map-shape', 'linear');
    assert.equal(await count('#map svg.linear path.features'), 13);
    await screenshot(page, 'map-linear-pBAD30.png');
    await page.hover('#map path.features >> nth=0');
    assert.match(await page.textContent('#tooltip'), /P15A_ORI/);
    await page.selectOption('#map-shape', 'auto');
  });

  it('reads a record that says linear but has a feature across the origin as circular', async () => {
    const status = await openFile(page, fixture('addgene-plasmid-11664.gbk'));
    assert.match(status, /shown as circular/);
    const enhancer = (await model()).features.find((f) => f.name === 'CMV enhancer' && f.start > f.end);
    assert.deepEqual([enhancer.start, enhancer.end], [8569, 276]);
  });

  it('opens a SnapGene file through the service and annotates it by feature detection', async () => {
    const file = path.join(DATA_DIR, 'snapgene', 'pFA-KanMX4.dna');
    assert.match(await openFile(page, file), /Opened pFA6-kanMX4 \(3941 bp/);
    await page.click('#detect-features');
    const detected = await statusOf(page, '#features-status');
    assert.match(detected.text, /features found/);
    assert.ok((await model()).features.length > 0);
    await statusOf(page, '#sites-status');
    await page.click('#map', { position: { x: 5, y: 5 } });
    await screenshot(page, 'map-pFA-KanMX4-all-sites.png');
    // The enzyme filter narrows the sites to the ones named.
    await page.fill('#enzyme-filter', 'EcoRI, BamHI, HindIII, SalI, BglII, PacI, AscI, SacI, XhoI');
    const shown = await page.$$eval('#map line.sites title', (titles) => titles.map((t) => t.textContent.split(' ')[0]));
    assert.ok(shown.length > 0 && shown.every((name) => ['EcoRI', 'BamHI', 'HindIII', 'SalI', 'BglII', 'PacI', 'AscI', 'SacI', 'XhoI'].includes(name)));
    await screenshot(page, 'map-pFA-KanMX4.png');
    await page.fill('#enzyme-filter', '');
  });

  it('shows the service error next to the action', async () => {
    await page.fill('#ncbi-url', 'https://example.org/nuccore/X1');
    await page.click('#fetch-ncbi');
    const status = await statusOf(page, '#file-status');
    assert.deepEqual(status, { text: 'Only NCBI nuccore or efetch URLs are allowed', error: true });
  });

  it('opens the GenBank text that a record fetch answers', async () => {
    // The machine has no way out to NCBI: the service's answer is played back.
    const record = fs.readFileSync(fixture('pBAD30.gb'), 'utf8');
    await page.route('**/api/fetch-genbank', (route) => route.fulfill({ status: 200, contentType: 'text/plain', body: record }));
    try {
      await page.fill('#ncbi-url', 'https://www.ncbi.nlm.nih.gov/nuccore/X00001');
      await page.click('#fetch-ncbi');
      assert.match((await statusOf(page, '#file-status')).text, /Opened pBAD30 \(4923 bp, 13 features\)/);
    } finally {
      await page.unroute('**/api/fetch-genbank');
    }
  });
});

describe('across the origin', () => {
  it('shows a restriction site and a detected feature that straddle the origin once, at their place', async () => {
    // pBAD30 turned so that position 3285 is the new origin: the PvuI site
    // (3282..3287, cut at 3286) and AmpR (2867..3727) now span it.
    const { plasmid } = parseSequenceText(fs.readFileSync(fixture('pBAD30.gb'), 'utf8'));
    const turned = rotate({ ...plasmid, features: [] }, 3285);
    await page.evaluate((document) => window.tavrelEditor.loadPlasmid(document), toDocument(turned));
    const status = await statusOf(page, '#sites-status');
    const sites = await page.evaluate(() => window.tavrelEditor.state.sites);
    const pvui = sites.filter((site) => site.name === 'PvuI');
    assert.deepEqual(pvui, [{ name: 'PvuI', start: 4921, end: 3, cutPos: 2 }], `${status.text}; ${sites.length} sites`);
    await page.click('#detect-features');
    await statusOf(page, '#features-status');
    const ampr = (await model()).features.filter((f) => f.name === 'AmpR');
    assert.deepEqual(ampr.map((f) => [f.start, f.end, f.strand]), [[4506, 443, '+']]);
    await openTab('orfs');
    await page.fill('#orf-min-length', '600');
    await page.click('#detect-orfs');
    await statusOf(page, '#orfs-status');
    const orfs = await page.evaluate(() => window.tavrelEditor.state.orfs);
    assert.equal(orfs.filter((orf) => orf.start === 4506 && orf.strand === '+').length, 1);
    await openTab('features');
  });
});

describe('analyses', () => {
  it('finds ORFs with the chosen minimum length and translates a frame', async () => {
    await openPbad30();
    await openTab('orfs');
    await page.fill('#orf-min-length', '300');
    await page.click('#detect-orfs');
    const status = await statusOf(page, '#orfs-status');
    const found = Number(status.text.match(/^(\d+) ORFs/)?.[1]);
    assert.ok(found > 0, status.text);
    assert.equal(await count('#orf-table tbody tr'), found);
    assert.equal(await count('#map path.orfs'), found);
    assert.ok((await page.evaluate(() => window.tavrelEditor.state.orfs)).every((orf) => orf.length >= 300));
    await page.selectOption('#frame', '0');
    await page.waitForSelector('.strand.aa');
    assert.match(await page.textContent('.strand.aa'), /[A-Z*]/);
    await screenshot(page, 'orfs-translation.png');
    await page.selectOption('#frame', '');
    await openTab('features');
  });

  it('lists, adds, searches, maps and deletes primers', async () => {
    await openPbad30();
    await openTab('primers');
    await statusOf(page, '#primers-status');
    assert.match(await page.getAttribute('#primer-name', 'placeholder'), /^[A-Za-z]+\d+$/);
    const bases = (await model()).sequence.slice(3000, 3022);
    await page.fill('#primer-name', 'WEBTEST1');
    await page.fill('#primer-sequence', bases);
    await page.click('#add-primer');
    assert.match((await statusOf(page, '#primers-status')).text, /Added WEBTEST1/);
    await page.fill('#primer-query', 'WEBTEST');
    await page.click('#list-primers');
    await statusOf(page, '#primers-status');
    assert.equal(await count('#primer-table tbody tr'), 1);
    await page.click('#find-primer-sites');
    assert.match((await statusOf(page, '#primers-status')).text, /binding sites/);
    const sites = await page.evaluate(() => window.tavrelEditor.state.primerSites);
    assert.ok(sites.some((site) => site.name === 'WEBTEST1' && site.start === 3001 && site.end === 3022));
    assert.ok(await count('#map path.primers') > 0);
    await page.click('#primer-table tbody tr button');
    assert.match((await statusOf(page, '#primers-status')).text, /Deleted WEBTEST1/);
    assert.equal(await count('#primer-table tbody tr'), 0);
    await page.click('#reindex-primers');
    assert.match((await statusOf(page, '#primers-status')).text, /^\d+ primers added$/);
    await openTab('features');
  });

  it('searches binding sites on the selection and sorts the hits', async (t) => {
    if (!(await hasRoute('POST', '/api/search-tfbs', {}))) { t.skip('binding-site search not in this build'); return; }
    await openPbad30();
    await page.evaluate(() => window.tavrelEditor.select({ start: 2100, end: 2400 }));
    await openTab('tfbs');
    await page.fill('#tfbs-min-score', '0.85');
    await page.fill('#tfbs-max-motifs', '40');
    await page.click('#search-tfbs');
    const status = await statusOf(page, '#tfbs-status');
    assert.equal(status.error, false, status.text);
    const hits = await page.evaluate(() => window.tavrelEditor.state.tfbs);
    assert.ok(hits.every((hit) => hit.start >= 2100 && hit.end <= 2400));
    if (hits.length > 1) {
      await page.click('#tfbs-table th[data-sort="p_value"]');
      const shown = await page.$$eval('#tfbs-table tbody tr td:nth-child(6)', (cells) => cells.map((c) => Number(c.textContent)));
      assert.deepEqual(shown, shown.slice().sort((a, b) => a - b));
    }
    await screenshot(page, 'binding-sites.png');
    await openTab('features');
  });
});

describe('editing', () => {
  it('inserts and deletes bases in the sequence view, moves features, and undoes and redoes', async () => {
    await openPbad30();
    const original = await model();
    const row = await page.$('.strand.fwd');
    const box = await row.boundingBox();
    const width = await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector('#sequence')).getPropertyValue('--cw')));
    // A click before the eleventh base puts the cursor there; typing inserts.
    await page.mouse.click(box.x + width * 10.1, box.y + box.height / 2);
    await page.keyboard.type('GGG');
    let now = await model();
    assert.equal(now.sequence.length, original.sequence.length + 3);
    assert.equal(now.sequence.slice(10, 13), 'GGG');
    assert.equal(now.features[1].start, original.features[1].start + 3);
    // Dragging over bases 1..5 selects them; Delete removes them.
    await page.mouse.move(box.x + width * 0.5, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + width * 4.5, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    assert.match(await page.textContent('#selection-info'), /selected 1\.\.5 \(5 bp\)/);
    await page.keyboard.press('Delete');
    now = await model();
    assert.equal(now.sequence.length, original.sequence.length - 2);
    // The typed run is one step, the deletion another.
    await page.click('#undo');
    assert.equal((await model()).sequence.length, original.sequence.length + 3);
    await page.click('#undo');
    assert.deepEqual(await model(), original);
    assert.equal(await page.isDisabled('#undo'), true);
    await page.keyboard.press('Control+Y');
    assert.equal((await model()).sequence.length, original.sequence.length + 3);
  });

  it('opens pasted FASTA, selects by dragging on the map, finds a sequence and replaces it', async () => {
    const bases = 'ACGT'.repeat(50) + 'GAATTC' + 'TTGCA'.repeat(40);
    await page.click('#open-text');
    await page.fill('#paste-text', `>pasted test insert\n${bases}\n`);
    await page.click('#paste-open');
    assert.match((await statusOf(page, '#file-status')).text, /Opened pasted \(406 bp, 0 features\)/);
    // Drag along the backbone from base 50 to base 120.
    const at = (position) => page.evaluate((p) => {
      const svg = document.querySelector('#map svg');
      const length = Number(svg.dataset.length);
      const radius = Number(svg.dataset.radius);
      const angle = ((p - 0.5) / length) * 2 * Math.PI;
      const point = svg.createSVGPoint();
      point.x = radius * Math.sin(angle);
      point.y = -radius * Math.cos(angle);
      const screen = point.matrixTransform(svg.getScreenCTM());
      return { x: screen.x, y: screen.y };
    }, position);
    const from = await at(50);
    const to = await at(120);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    let selected = await page.evaluate(() => window.tavrelEditor.state.selection);
    assert.ok(Math.abs(selected.start - 50) <= 2 && Math.abs(selected.end - 120) <= 2, JSON.stringify(selected));
    // A drag round the circle over the origin selects across it.
    const start = await at(380);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (const position of [390, 400, 5, 15, 30]) {
      const point = await at(position);
      await page.mouse.move(point.x, point.y, { steps: 3 });
    }
    await page.mouse.up();
    selected = await page.evaluate(() => window.tavrelEditor.state.selection);
    assert.ok(Math.abs(selected.start - 380) <= 2 && Math.abs(selected.end - 30) <= 2, JSON.stringify(selected));
    assert.match(await page.textContent('#selection-info'), /selected 3\d\d\.\.\d+ \(\d\d bp\)/);
    await page.fill('#search-text', 'gaattc');
    await page.click('#search-next');
    assert.match((await statusOf(page, '#sequence-status')).text, /^1 of 1: 201\.\.206/);
    await page.fill('#edit-bases', 'GGATCC');
    await page.click('#edit-replace');
    assert.equal((await model()).sequence.slice(200, 206), 'GGATCC');
    await page.click('#undo');
    assert.equal((await model()).sequence, bases);
    await page.evaluate(() => window.tavrelEditor.select({ start: 201, end: 206 }));
    await page.click('#set-origin');
    assert.equal((await model()).sequence, bases.slice(200) + bases.slice(0, 200));
    await page.click('#undo');
  });

  it('shows a long sequence in parts and turns to the part of a search hit', async () => {
    const filler = 'ACGTTGCA'.repeat(20000);
    await page.evaluate((text) => window.tavrelEditor.loadText(text), `>long\n${filler}GGGCCCTTTAAA${filler}`);
    assert.match(await page.textContent('#sequence .pager'), /bases 1\.\.60000 of 320012/);
    await page.fill('#search-text', 'GGGCCCTTTAAA');
    await page.click('#search-next');
    assert.match((await statusOf(page, '#sequence-status')).text, /160001\.\.160012/);
    assert.match(await page.textContent('#sequence .pager'), /bases 120001\.\.180000/);
    assert.equal(await count('#sequence mark'), 2);
  });

  it('adds, edits and deletes a feature', async () => {
    await openPbad30();
    await page.evaluate(() => window.tavrelEditor.select({ start: 100, end: 180 }));
    await page.click('#feature-from-selection');
    await page.fill('#feature-form [name="name"]', 'my site');
    await page.click('#feature-save');
    let features = (await model()).features;
    assert.deepEqual(features.at(-1).name, 'my site');
    assert.deepEqual([features.at(-1).start, features.at(-1).end], [100, 180]);
    await page.click('#feature-table tbody tr:last-child button:has-text("Edit")');
    await page.fill('#feature-form [name="end"]', '200');
    await page.click('#feature-save');
    assert.equal((await model()).features.at(-1).end, 200);
    await page.click('#feature-table tbody tr:last-child button:has-text("Delete")');
    features = (await model()).features;
    assert.equal(features.length, 13);
  });
});

describe('library and files', () => {
  it('saves to the library, reopens, re-indexes and deletes', async () => {
    await openPbad30();
    await page.click('#save-library');
    const saved = await statusOf(page, '#file-status');
    assert.match(saved.text, /^Saved as pBAD30(_\d+)?\.json$/);
    const stem = saved.text.replace(/^Saved as /, '').replace(/\.json$/, '');
    const stored = await model();
    await openTab('library');
    await statusOf(page, '#library-status');
    await page.fill('#library-name', stem);
    await page.click('#library-find');
    await statusOf(page, '#library-status');
    await screenshot(page, 'library.png');
    await page.evaluate(() => window.tavrelEditor.loadText('>other\nACGTACGTACGT'));
    await page.click(`#library-table tbody tr:has(td:text-is("${stem}")) button:has-text("Open")`);
    assert.match((await statusOf(page, '#library-status')).text, new RegExp(`Opened ${stem}`));
    assert.deepEqual(await model(), stored);
    await page.click('#library-reindex');
    assert.match((await statusOf(page, '#library-status')).text, /^Indexed \d+ plasmids/);
    page.once('dialog', (dialog) => dialog.accept());
    await page.click(`#library-table tbody tr:has(td:text-is("${stem}")) button:has-text("Delete")`);
    assert.match((await statusOf(page, '#library-status')).text, /Deleted/);
    assert.equal(await count(`#library-table tbody tr:has(td:text-is("${stem}"))`), 0);
    await openTab('features');
  });

  it('exports GenBank and FASTA files that open again with the same map', async () => {
    await openPbad30();
    const before = await model();
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-export-'));
    try {
      for (const [button, name] of [['#export-genbank', 'pBAD30.gb'], ['#export-fasta', 'pBAD30.fasta']]) {
        const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
        assert.equal(download.suggestedFilename(), name);
        const target = path.join(folder, name);
        await download.saveAs(target);
        await page.evaluate(() => window.tavrelEditor.loadText('>other\nACGT'));
        await openFile(page, target);
        const reopened = await model();
        assert.equal(reopened.sequence, before.sequence);
        if (name.endsWith('.gb')) {
          const strip = (p) => p.features.map(({ name: n, start, end, strand }) => [n, start, end, strand]);
          assert.deepEqual(strip(reopened), strip(before));
          assert.equal(reopened.topology, 'circular');
        }
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});

describe('aligner', () => {
  it('launches the aligner on the selection and shows the alignment it sends back', async () => {
    await openPbad30();
    await page.evaluate(() => window.tavrelEditor.select({ start: 11, end: 40 }));
    await openTab('aligner');
    await page.click('#launch-aligner');
    const launched = await statusOf(page, '#aligner-status');
    assert.equal(launched.error, false, launched.text);
    await page.waitForSelector('.alignment', { timeout: 30000 });
    const text = await page.textContent('.alignment');
    const bases = (await model()).sequence.slice(10, 40);
    assert.match(text, /stub read/);
    assert.ok(text.includes(bases));
    assert.equal(await count('.alignment svg.trace polyline'), 4);
    await screenshot(page, 'alignments.png');
    await openTab('features');
  });
});

it('the page made no request beyond the service and raised no script error', () => {
  assert.deepEqual(workbench.outside, []);
  assert.deepEqual(workbench.pageErrors.map(String), []);
});

it('Quit stops the service after asking', async () => {
  const ended = workbench.expectExit();
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#quit');
  assert.match((await statusOf(page, '#file-status')).text, /Tavrel has stopped/);
  assert.equal(await ended, 0);
});
