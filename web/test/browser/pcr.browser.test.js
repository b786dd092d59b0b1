// The PCR tab: a primer checked as it is typed, primers designed for the
// selection and added to the collection, PCR with tailed primers and its
// product opened as a new map. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import {
  analysesSettled, checkPageHygiene, count, model, openPbad30, openTab, screenshot, statusOf, useWorkbench,
} from './harness.js';

const bench = useWorkbench();
let page;
before(async () => { page = await bench.ready; });

// EcoRI and HindIII sites behind six extra bases, on primers for pBAD30 2301..2770.
const TAILED_FORWARD = 'TTAGCAGAATTCCTCGGTACCCGGGGATCCTC';
const TAILED_REVERSE = 'ATATATAAGCTTTTTGTAGAAACGCAAAAAGG';

describe('PCR tab', () => {
  it('shows Tm, GC% and warnings while a primer is typed', async () => {
    await openPbad30(page);
    await openTab(page, 'pcr');
    await page.fill('#check-primer', 'GCTGT');
    assert.equal((await statusOf(page, '#check-primer-status')).text, 'Type at least 6 bases');
    await page.fill('#check-primer', 'GCTGTTATGGCCGCGTTTGT');
    assert.equal((await statusOf(page, '#check-primer-status')).text, 'No warnings');
    assert.equal(await page.textContent('#check-primer-result dd[data-fact="Tm"]'), '62.2 °C');
    assert.equal(await page.textContent('#check-primer-result dd[data-fact="GC"]'), '55.0 %');
    await page.fill('#check-primer', 'ggggccccaaaaggggcccc');
    assert.match((await statusOf(page, '#check-primer-status')).text, /^\d+ warnings$/);
    const warnings = await page.$$eval('#check-primer-result .warnings li', (items) => items.map((li) => li.textContent));
    assert.ok(warnings.includes('Run of 4 A at position 9'), warnings.join('; '));
    assert.ok(warnings.some((w) => w.startsWith('Hairpin Tm 82.9 °C')), warnings.join('; '));
    await page.fill('#check-primer', 'ACGTNNACGT');
    assert.deepEqual(await statusOf(page, '#check-primer-status'),
      { text: 'Primer may hold only A, C, G and T, not "N"', error: true });
  });

  it('designs primers for the selection, shows them and adds a pair to the collection', async () => {
    await page.evaluate(() => window.tavrelEditor.select({ start: 1201, end: 1700 }));
    await page.click('#design-primers');
    assert.equal((await statusOf(page, '#design-status')).text, '5 pairs');
    assert.equal(await count(page, '#design-table tbody tr'), 5);
    const sites = await page.evaluate(() => window.tavrelEditor.state.primerSites);
    assert.deepEqual(sites.map((s) => [s.name, s.strand]), [['1 left', '+'], ['1 right', '-']]);
    assert.ok(sites[0].end < 1201 && sites[1].start > 1700);
    assert.equal(await count(page, '#map path.primers'), 2);
    await page.click('#design-table tbody tr:nth-child(2)');
    const second = await page.evaluate(() => window.tavrelEditor.state.primerSites);
    assert.equal(second[0].name, '2 left');
    const add = await page.textContent('#design-table tbody tr:first-child button');
    const [, first, next] = add.match(/^Add as ([A-Za-z]+\d+), ([A-Za-z]+\d+)$/) ?? [];
    assert.ok(first && next, add);
    await page.click('#design-table tbody tr:first-child button');
    assert.equal((await statusOf(page, '#design-status')).text, `Added ${first} and ${next} to the primer collection`);
    const stored = await page.evaluate(() => fetch('/api/primers').then((r) => r.json()));
    assert.ok(stored.primers.some((p) => p.name === first) && stored.primers.some((p) => p.name === next));
    await screenshot(page, 'primer-design.png');
  });

  it('simulates PCR with tailed primers, shows the tails and opens the product as a new map', async () => {
    await page.fill('#pcr-forward', TAILED_FORWARD);
    await page.fill('#pcr-reverse', TAILED_REVERSE);
    await page.click('#simulate-pcr');
    assert.equal((await statusOf(page, '#pcr-status')).text, '1 product of 494 bp');
    assert.equal(await page.textContent('#pcr-table tbody tr td'), '2301..2770');
    // The tails hang off the annealed parts on the map and in the sequence view.
    assert.equal(await count(page, '#map path.primer-tail'), 2);
    await page.evaluate(() => window.tavrelEditor.select({ start: 2301, end: 2320 }, { scroll: true }));
    await page.waitForSelector('#sequence .primer-site .tail');
    assert.equal(await page.textContent('#sequence .primer-site.plus .tail'), 'TTAGCAGAATTC');
    await screenshot(page, 'pcr-tailed-primers.png');

    await page.click('#pcr-table tbody tr button');
    await statusOf(page, '#pcr-status');
    await analysesSettled(page);
    const product = await model(page);
    assert.equal(product.sequence.length, 494);
    assert.equal(product.topology, 'linear');
    assert.ok(product.sequence.startsWith(TAILED_FORWARD));
    const names = product.features.map((f) => [f.name, f.start, f.end, f.strand]);
    assert.deepEqual(names.slice(0, 2), [['forward primer', 1, 32, '+'], ['reverse primer', 463, 494, '-']]);
    // pBAD30's MCS (2286..2348) and rrnB terminators (2349..2774) come along, cut to the product.
    assert.ok(names.some(([name, start, end]) => name === 'MCS' && start === 13 && end === 60), JSON.stringify(names));
    assert.ok(names.some(([name, start, end]) => name.startsWith('rrnB') && start === 61 && end === 482), JSON.stringify(names));
    await screenshot(page, 'pcr-product.png');
    await page.click('#pcr-back');
    assert.equal((await model(page)).sequence.length, 4923);
  });

  it('reports no product in words', async () => {
    await page.fill('#pcr-forward', TAILED_REVERSE);
    await page.fill('#pcr-reverse', TAILED_REVERSE);
    await page.click('#simulate-pcr');
    assert.equal((await statusOf(page, '#pcr-status')).text, '0 products');
    const warnings = await page.$$eval('#pcr-warnings li', (items) => items.map((li) => li.textContent));
    assert.ok(warnings.includes('No product: the primers do not anneal facing each other'), warnings.join('; '));
  });
});

checkPageHygiene(bench);
