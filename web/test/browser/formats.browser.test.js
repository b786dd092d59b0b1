// Files in and out without loss: features of several segments and across the
// origin on the map, refusals in the status, the record picker. Chromium
// against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { readSequenceText } from '../../src/formats.js';
import { READ_IN_WORKER_FROM } from '../../src/read_worker_client.js';
import { DATA_DIR, analysesSettled, checkPageHygiene, count, fixture, model, openFile, openPbad30, screenshot, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

const featurePaths = (index) => count(page, `#map path.features[data-index="${index}"]`);

describe('files without loss', () => {
  it('draws the SP6 promoter of pFA-KanMX4, 3925..2 in the file, as 19 bases across the origin', async () => {
    assert.match(await openFile(page, path.join(DATA_DIR, 'snapgene', 'pFA-KanMX4.dna')), /Opened pFA6-kanMX4 \(3941 bp, 9 features\)/);
    await analysesSettled(page);
    const features = (await model(page)).features;
    const sp6 = features.findIndex((f) => f.name === 'SP6 promoter');
    assert.deepEqual([features[sp6].start, features[sp6].end, features[sp6].type], [3925, 2, 'promoter']);
    assert.equal(await featurePaths(sp6), 2, 'two pieces, one on each side of the origin');
    assert.match(await page.$eval(`#map path.features[data-index="${sp6}"] title`, (t) => t.textContent), /3925\.\.2 \+, 19 bp/);
    const ampr = features.findIndex((f) => f.name === 'AmpR');
    assert.equal(features[ampr].segments.length, 2);
    await page.selectOption('#map-shape', 'circular');
    await screenshot(page, 'map-origin-SP6-pFA-KanMX4.png');
    await page.selectOption('#map-shape', 'auto');
  });

  it('draws a spliced gene as its exons joined by thin lines', async () => {
    assert.match(await openFile(page, fixture('arab1.gb')), /Opened AC007323 \(86436 bp, 19 features\)/);
    await analysesSettled(page);
    const features = (await model(page)).features;
    const spliced = features.findIndex((f) => f.type === 'CDS' && f.segments?.length > 3);
    assert.ok(spliced >= 0);
    assert.equal(await featurePaths(spliced), features[spliced].segments.length);
    assert.ok(await count(page, '#map .feature-join') >= features[spliced].segments.length - 1);
    await screenshot(page, 'map-spliced-genes-arab1.png');
  });

  it('refuses a protein record and a truncated file in the status and keeps the open map', async () => {
    await openPbad30(page);
    assert.match(await openFile(page, fixture('protein_refseq.gb')), /Record NP_034640 is a protein record \(its LOCUS line says aa\)/);
    assert.equal(await page.$eval('#file-status', (e) => e.classList.contains('error')), true);
    assert.equal((await model(page)).name, 'pBAD30');
  });

  it('lets the user pick a record of a file that holds several', async () => {
    assert.match(await openFile(page, fixture('cor6_6.gb')), /The file holds 6 records: ATCOR66M \(record 1\) was opened/);
    assert.equal(await page.isVisible('#record-picker'), true);
    await page.selectOption('#record-picker', '5');
    await page.waitForFunction(() => window.tavrelEditor.plasmid().name === 'AF297471');
    assert.match(await page.textContent('#file-status'), /Opened AF297471/);
    await openPbad30(page);
    assert.equal(await page.isVisible('#record-picker'), false);
  });

  it('reads a long GenBank record in a worker into the map the page itself would read, and refuses a broken one there', async () => {
    const file = fixture('NC_000932.gb');
    const text = fs.readFileSync(file, 'utf8');
    assert.ok(text.length >= READ_IN_WORKER_FROM);
    assert.match(await openFile(page, file), /Opened NC_000932 \(154478 bp, \d+ features\)/);
    const workers = page.workers().map((worker) => new URL(worker.url()).pathname);
    assert.ok(workers.includes('/static/read_worker.js'), workers.join(' '));
    const plain = (value) => JSON.parse(JSON.stringify(value));
    assert.deepEqual(await model(page), plain(readSequenceText(text, 'NC_000932.gb').plasmid));
    // A fault found in the worker reads as it would on the page, and the open map stays.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-cut-'));
    const cut = path.join(folder, 'NC_000932-cut.gb');
    fs.writeFileSync(cut, text.slice(0, Math.floor(text.length * 0.6)));
    const expected = (() => { try { readSequenceText(fs.readFileSync(cut, 'utf8'), 'NC_000932-cut.gb'); } catch (error) { return error.message; } return null; })();
    assert.ok(expected);
    assert.equal(await openFile(page, cut), expected);
    assert.equal(await page.$eval('#file-status', (e) => e.classList.contains('error')), true);
    assert.equal((await model(page)).name, 'NC_000932');
    fs.rmSync(folder, { recursive: true, force: true });
  });
});

checkPageHygiene(bench);
