// ORFs, translation, primers and binding sites. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { ADDRESS, checkPageHygiene, count, hasRoute, model, openPbad30, openTab, screenshot, statusOf, useWorkbench } from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

describe('analyses', () => {
  it('finds ORFs with the chosen minimum length and translates a frame', async () => {
    await openPbad30(page);
    await openTab(page, 'orfs');
    await page.fill('#orf-min-length', '300');
    await page.click('#detect-orfs');
    const status = await statusOf(page, '#orfs-status');
    const found = Number(status.text.match(/^(\d+) ORFs/)?.[1]);
    assert.ok(found > 0, status.text);
    assert.equal(await count(page, '#orf-table tbody tr'), found);
    assert.equal(await count(page, '#map path.orfs'), found);
    assert.ok((await page.evaluate(() => window.tavrelEditor.state.orfs)).every((orf) => orf.length >= 300));
    const translations = [];
    const watch = (request) => { if (request.url().includes('/api/translate-frame')) translations.push(new URL(request.url()).pathname); };
    page.on('request', watch);
    await page.selectOption('#frame', '0');
    await page.waitForSelector('.strand.aa');
    assert.match(await page.textContent('.strand.aa'), /[A-Z*]/);
    await screenshot(page, 'orfs-translation.png');
    // The six frames came in one answer: another frame needs no request, and
    // reads as the one-frame route gives it.
    await page.selectOption('#frame', '4');
    const shown = await page.evaluate(() => window.tavrelEditor.state.translation);
    const { sequence } = await model(page);
    const oneFrame = await (await fetch(`${ADDRESS}/api/translate-frame`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ sequence, frame: 4 }),
    })).json();
    assert.equal(shown, oneFrame.translation);
    assert.deepEqual(translations, ['/api/translate-frames']);
    page.off('request', watch);
    await page.selectOption('#frame', '');
    await openTab(page, 'features');
  });

  it('lists, adds, searches, maps and deletes primers', async () => {
    await openPbad30(page);
    await openTab(page, 'primers');
    await statusOf(page, '#primers-status');
    assert.match(await page.getAttribute('#primer-name', 'placeholder'), /^[A-Za-z]+\d+$/);
    const bases = (await model(page)).sequence.slice(3000, 3022);
    await page.fill('#primer-name', 'WEBTEST1');
    await page.fill('#primer-sequence', bases);
    await page.click('#add-primer');
    assert.match((await statusOf(page, '#primers-status')).text, /Added WEBTEST1/);
    // A primer with an EcoRI site and six more bases as its 5' tail.
    await page.fill('#primer-name', 'WEBTEST2');
    await page.fill('#primer-sequence', `TTAGCAGAATTC${bases}`);
    await page.click('#add-primer');
    assert.match((await statusOf(page, '#primers-status')).text, /Added WEBTEST2/);
    await page.fill('#primer-query', 'WEBTEST');
    await page.click('#list-primers');
    await statusOf(page, '#primers-status');
    assert.equal(await count(page, '#primer-table tbody tr'), 2);
    await page.click('#find-primer-sites');
    assert.match((await statusOf(page, '#primers-status')).text, /binding sites/);
    const sites = await page.evaluate(() => window.tavrelEditor.state.primerSites);
    assert.ok(sites.some((site) => site.name === 'WEBTEST1' && site.start === 3001 && site.end === 3022 && !site.tail));
    assert.ok(sites.some((site) => site.name === 'WEBTEST2' && site.start === 3001 && site.end === 3022
      && site.tail === 'TTAGCAGAATTC'));
    assert.ok(await count(page, '#map path.primers') > 0);
    assert.ok(await count(page, '#map path.primer-tail') > 0);
    await page.click('#primer-table tbody tr button');
    await statusOf(page, '#primers-status');
    await page.click('#primer-table tbody tr button');
    assert.match((await statusOf(page, '#primers-status')).text, /Deleted WEBTEST/);
    assert.equal(await count(page, '#primer-table tbody tr'), 0);
    await page.click('#reindex-primers');
    assert.match((await statusOf(page, '#primers-status')).text, /^\d+ primers added$/);
    await openTab(page, 'features');
  });

  it('searches binding sites on the selection and sorts the hits', async (t) => {
    if (!(await hasRoute('POST', '/api/search-tfbs', {}))) { t.skip('binding-site search not in this build'); return; }
    await openPbad30(page);
    await page.evaluate(() => window.tavrelEditor.select({ start: 2100, end: 2400 }));
    await openTab(page, 'tfbs');
    await page.fill('#tfbs-min-score', '0.8');
    await page.click('#search-tfbs');
    const status = await statusOf(page, '#tfbs-status');
    assert.equal(status.error, false, status.text);
    const hits = await page.evaluate(() => window.tavrelEditor.state.tfbs);
    assert.ok(hits.every((hit) => hit.start >= 2100 && hit.end <= 2400));
    assert.ok(hits.every((hit) => hit.p_value > 0), 'no p-value of 0');
    // The table builds only the rows in view; data-rows says how many it holds.
    const cells = (column) => page.$$eval(`#tfbs-table tbody tr:not(.virtual-spacer) td:nth-child(${column})`,
      (found) => found.map((c) => c.textContent));
    const rows = () => page.$eval('#tfbs-table', (table) => Number(table.dataset.rows));
    // Shown by significance: p at most 1e-4 by default, most significant first,
    // in scientific notation with two significant digits.
    const strong = hits.filter((hit) => hit.p_value <= 1e-4).length;
    let shown = await cells(6);
    assert.equal(await rows(), strong);
    assert.ok(strong === 0 || shown.length > 0);
    assert.ok(shown.every((text) => /^\d\.\de[-+]\d+$/.test(text)), shown.slice(0, 3).join(' '));
    assert.deepEqual(shown.map(Number), shown.map(Number).sort((a, b) => a - b));
    const hidden = await page.textContent('#tfbs-hidden');
    if (strong < hits.length) assert.match(hidden, new RegExp(`${hits.length - strong} of ${hits.length} hits hidden`));
    await screenshot(page, 'binding-sites.png');
    await page.fill('#tfbs-max-p', '');
    assert.equal(await rows(), hits.length);
    assert.match(await page.textContent('#tfbs-hidden'), /All \d+ hits shown/);
    if (hits.length > 1) {
      await page.click('#tfbs-table th[data-sort="p_value"]');  // the second click on p: least significant first
      shown = (await cells(6)).map(Number);
      assert.deepEqual(shown, shown.slice().sort((a, b) => b - a));
    }
    await openTab(page, 'features');
  });
});

checkPageHygiene(bench);
