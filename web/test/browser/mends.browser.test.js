// Small mends: FASTA topology, Fetch by accession, Save and Save as, one
// frame numbering, the primer name as stored. Chromium against a built
// service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, describe, it } from 'node:test';
import {
  analysesSettled, checkPageHygiene, count, fixture, model, openPbad30, openTab, statusOf, useWorkbench,
} from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

async function paste(text, topology) {
  await page.click('#open-text');
  await page.fill('#paste-text', text);
  if (topology) await page.selectOption('#paste-topology', topology);
  await page.click('#paste-open');
  await statusOf(page, '#file-status');
  await analysesSettled(page);
  return (await model(page)).topology;
}

describe('mends', () => {
  it('opens FASTA as linear unless circular is chosen; GenBank keeps its LOCUS topology', async () => {
    assert.equal(await paste('>plain\nACGTACGTACGTTTGACCA\n'), 'linear');
    assert.equal(await paste('>ring\nACGTACGTACGTTTGACCA\n', 'circular'), 'circular');
    assert.equal(await paste('>again\nACGTACGTAC\n', 'linear'), 'linear');
    await openPbad30(page);
    assert.equal((await model(page)).topology, 'circular');
  });

  it('fetches an accession alone through the efetch link', async () => {
    const posted = [];
    const record = fs.readFileSync(fixture('pBAD30.gb'), 'utf8');
    await page.route('**/api/fetch-genbank', async (route) => {
      posted.push(JSON.parse(route.request().postData()).url);
      await route.fulfill({ status: 200, contentType: 'text/plain', body: record });
    });
    for (const accession of ['NC_005816', ' X52229.1 ']) {
      await page.fill('#ncbi-url', accession);
      await page.click('#fetch-ncbi');
      assert.match((await statusOf(page, '#file-status')).text, /Opened pBAD30/);
    }
    await page.unroute('**/api/fetch-genbank');
    assert.deepEqual(posted.map((url) => new URL(url).searchParams.get('id')), ['NC_005816', 'X52229.1']);
    assert.ok(posted.every((url) => /\/entrez\/eutils\/efetch\.fcgi\?db=nuccore&id=[^&]+&rettype=gb&retmode=text$/.test(url)));
    await analysesSettled(page);
  });

  it('saves a map from the library over its document, and Save as makes a new one', async () => {
    await openPbad30(page);
    await page.click('#save-library');
    assert.match((await statusOf(page, '#file-status')).text, /Saved as pBAD30\.json/);
    await openTab(page, 'library');
    await statusOf(page, '#library-status');
    const rows = () => count(page, '#library-table tbody tr');
    const saved = await rows();
    await page.click('#library-table tbody tr:has-text("pBAD30.json") button:has-text("Open")');
    await statusOf(page, '#library-status');
    await page.fill('#plasmid-name', 'pBAD30 edited');
    await page.press('#plasmid-name', 'Enter');
    await page.click('#save-library');
    assert.match((await statusOf(page, '#file-status')).text, /Saved to pBAD30\.json/);
    assert.equal((await model(page)).name, 'pBAD30 edited');
    await page.click('#library-find');
    await statusOf(page, '#library-status');
    assert.equal(await rows(), saved);
    assert.match(await page.textContent('#library-table tbody'), /pBAD30 edited/);
    await page.click('#save-as-library');
    assert.match((await statusOf(page, '#file-status')).text, /Saved as pBAD30_edited\.json/);
    await page.click('#library-find');
    await statusOf(page, '#library-status');
    assert.equal(await rows(), saved + 1);
  });

  it('numbers ORF frames as the Translate menu does and shows the primer name as it will be stored', async () => {
    await openPbad30(page);
    await openTab(page, 'orfs');
    await page.click('#detect-orfs');
    await statusOf(page, '#orfs-status');
    const frames = await page.$$eval('#orf-table tbody tr td:nth-child(4)', (cells) => cells.map((c) => c.textContent));
    assert.ok(frames.length > 0);
    assert.ok(frames.every((frame) => ['+1', '+2', '+3', '−1', '−2', '−3'].includes(frame)), frames.join());
    const menu = await page.$$eval('#frame option', (options) => options.map((o) => o.textContent));
    assert.ok(frames.every((frame) => menu.includes(`frame ${frame}`)));
    await openTab(page, 'primers');
    await page.fill('#primer-name', ' pBAD-fwd-test ');
    assert.equal(await page.textContent('#primer-stored-name'), 'stored as pBADfwdtest');
    await page.fill('#primer-name', 'TV100');
    assert.equal(await page.textContent('#primer-stored-name'), '');
  });
});

checkPageHygiene(bench);
