// Opening files and drawing their maps. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { DATA_DIR, checkPageHygiene, count, fixture, model, openFile, openPbad30, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

describe('opening and drawing', () => {
  it('opens a GenBank file as a circular map with its features and the restriction sites', async () => {
    await openPbad30(page);
    assert.equal(await count(page, '#map svg.circular path.features'), 13);
    assert.equal(await count(page, '#feature-table tbody tr'), 13);
    const sites = await statusOf(page, '#sites-status');
    assert.equal(sites.error, false, sites.text);
    assert.ok(await count(page, '#map line.sites') > 0);
    await screenshot(page, 'map-pBAD30.png');
  });

  it('draws a linear map on request and shows details on hover', async () => {
    await openPbad30(page);
    await statusOf(page, '#sites-status');
    await page.selectOption('#map-shape', 'linear');
    assert.equal(await count(page, '#map svg.linear path.features'), 13);
    await screenshot(page, 'map-linear-pBAD30.png');
    await page.hover('#map path.features >> nth=0');
    assert.match(await page.textContent('#tooltip'), /P15A_ORI/);
    await page.selectOption('#map-shape', 'auto');
  });

  it('keeps a record that says linear linear, with its feature across the end as two segments and a note', async () => {
    const status = await openFile(page, fixture('addgene-plasmid-11664.gbk'));
    assert.match(status, /The record is linear, but CMV enhancer run\(s\) across its end/);
    const opened = await model(page);
    assert.equal(opened.topology, 'linear');
    const enhancer = opened.features.find((f) => f.name === 'CMV enhancer' && f.start > f.end);
    assert.deepEqual(enhancer.segments, [{ start: 8569, end: 8596 }, { start: 1, end: 276 }]);
  });

  it('opens a SnapGene file through the service and annotates it by feature detection', async () => {
    const file = path.join(DATA_DIR, 'snapgene', 'pFA-KanMX4.dna');
    assert.match(await openFile(page, file), /Opened pFA6-kanMX4 \(3941 bp/);
    await page.click('#detect-features');
    const detected = await statusOf(page, '#features-status');
    assert.match(detected.text, /features found/);
    assert.ok((await model(page)).features.length > 0);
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

checkPageHygiene(bench);
