// The cloning dialog: restriction-ligation, Gibson and Golden Gate products of
// real plasmids open as new maps with their features and history, and the
// GenBank export writes the history. Chromium against a built service of its own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  checkPageHygiene, fixture, model, openPbad30, openTab, screenshot, statusOf, useWorkbench,
} from './harness.js';

const bench = useWorkbench();
let page;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-cloning-'));
before(async () => { page = await bench.ready; });
after(() => fs.rmSync(folder, { recursive: true, force: true }));

function originOf(file) {
  const text = fs.readFileSync(fixture(file), 'utf8');
  const origin = text.indexOf('\nORIGIN');
  return text.slice(text.indexOf('\n', origin + 1), text.indexOf('\n//')).replace(/[^acgtACGT]/g, '').toUpperCase();
}
const pbad30 = originOf('pBAD30.gb');
const dsred = originOf('addgene-plasmid-11664.gbk').slice(525, 525 + 678);  // the DsRed-Express ORF

const complement = { A: 'T', C: 'G', G: 'C', T: 'A' };
const reverseComplement = (text) => [...text].reverse().map((base) => complement[base]).join('');

// A small GenBank record, features given as [type, location, label].
function writeGenbank(name, sequence, features = []) {
  const lines = [`LOCUS       ${name.padEnd(16)} ${sequence.length} bp    DNA     linear   SYN 01-JAN-2026`,
    'FEATURES             Location/Qualifiers'];
  for (const [type, location, label] of features) {
    lines.push(`     ${type.padEnd(16)}${location}`, `                     /label=${label}`);
  }
  lines.push('ORIGIN');
  for (let i = 0; i < sequence.length; i += 60) {
    const chunk = sequence.slice(i, i + 60).toLowerCase().match(/.{1,10}/g).join(' ');
    lines.push(`${String(i + 1).padStart(9)} ${chunk}`);
  }
  lines.push('//', '');
  const file = path.join(folder, `${name}.gb`);
  fs.writeFileSync(file, lines.join('\n'));
  return file;
}

async function openDialog(method) {
  await page.click('#cloning-open-dialog');
  await page.waitForSelector('#cloning-dialog[open]');
  await page.selectOption('#cloning-method', method);
}

async function addFiles(...files) {
  await page.setInputFiles('#cloning-add-file', files);
  return statusOf(page, '#cloning-status');
}

async function previewAndOpen(name, screenshotName) {
  await page.click('#cloning-preview');
  const status = await statusOf(page, '#cloning-status');
  assert.equal(status.error, false, status.text);
  const junctions = await page.$$eval('#cloning-junctions li', (items) => items.map((item) => item.textContent));
  await page.waitForSelector('#cloning-product-map svg');
  await page.fill('#cloning-name', name);
  await page.dispatchEvent('#cloning-name', 'change');
  if (screenshotName) await screenshot(page, screenshotName);
  await page.click('#cloning-open');
  await page.waitForFunction(() => !document.querySelector('#cloning-dialog').open);
  return { status: status.text, junctions };
}

async function exportedGenbank() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-genbank')]);
  const target = path.join(folder, download.suggestedFilename());
  await download.saveAs(target);
  return fs.readFileSync(target, 'utf8');
}

const featureAt = (plasmid, name) => plasmid.features.filter((feature) => feature.name === name)
  .map(({ start, end, strand }) => [start, end, strand]);

describe('cloning', () => {
  it('ligates an EcoRI-HindIII insert into the pBAD30 MCS', async () => {
    await openPbad30(page);
    const insert = writeGenbank('DsRed_PCR', `CCGGAATTC${dsred}AAGCTTGG`, [['CDS', '10..687', 'DsRed-Express']]);
    await openDialog('restriction');
    await page.click('#cloning-add-open');
    assert.match((await statusOf(page, '#cloning-status')).text, /Added pBAD30 \(4923 bp\)/);
    await addFiles(insert);
    for (const row of [1, 2]) {
      await page.fill(`#cloning-fragments tbody tr:nth-child(${row}) .cloning-enzymes`, 'EcoRI, HindIII');
      await page.dispatchEvent(`#cloning-fragments tbody tr:nth-child(${row}) .cloning-enzymes`, 'change');
    }
    const { junctions } = await previewAndOpen('pBAD30-DsRed', 'cloning.png');
    assert.deepEqual(junctions, [
      "pBAD30 → DsRed_PCR: 5' overhang AATT (EcoRI) at 2293",
      "DsRed_PCR → pBAD30: 5' overhang AGCT (HindIII) at 2977",
    ]);
    const product = await model(page);
    assert.equal(product.name, 'pBAD30-DsRed');
    assert.equal(product.sequence, `${pbad30.slice(0, 2296)}C${dsred}AAGCT${pbad30.slice(2347)}`);
    assert.deepEqual(featureAt(product, 'DsRed-Express'), [[2298, 2975, '+']]);
    assert.deepEqual(featureAt(product, 'araC'), [[1082, 1960, '-']]);
    assert.equal(product.history.length, 1);
    assert.deepEqual({ ...product.history[0], date: undefined },
      { method: 'restriction', fragments: ['pBAD30', 'DsRed_PCR'], enzymes: ['EcoRI', 'HindIII'], date: undefined });
    await openTab(page, 'history');
    const rows = await page.$$eval('#history-table tbody tr', (items) => items.map((row) => row.textContent));
    assert.equal(rows.length, 1);
    assert.match(rows[0], /Restriction and ligation.*pBAD30 \+ DsRed_PCR.*EcoRI, HindIII/);
    await screenshot(page, 'history.png');
    const genbank = await exportedGenbank();
    assert.match(genbank, /^COMMENT\s+.*restriction.*pBAD30 \+ DsRed_PCR.*EcoRI, HindIII/m);
    await openTab(page, 'features');
  });

  it('joins the open map and a PCR insert with 30-base overlaps by Gibson assembly', async () => {
    await openPbad30(page);
    // The ORF between the last 30 and the first 30 bases of pBAD30: it goes in at the origin.
    const insert = writeGenbank('DsRed_overlap', `${pbad30.slice(-30)}${dsred}${pbad30.slice(0, 30)}`,
      [['CDS', '31..708', 'DsRed-Express']]);
    await openDialog('gibson');
    await page.click('#cloning-add-open');
    await statusOf(page, '#cloning-status');
    await addFiles(insert);
    const { junctions } = await previewAndOpen('pBAD30-Gibson');
    assert.deepEqual(junctions.map((text) => text.replace(/ [ACGT]{30} /, ' … ')), [
      'pBAD30 → DsRed_overlap: 30 bp overlap … at 4894',
      'DsRed_overlap → pBAD30: 30 bp overlap … at 1',
    ]);
    const product = await model(page);
    assert.equal(product.sequence, pbad30 + dsred);
    assert.deepEqual(featureAt(product, 'DsRed-Express'), [[4924, 5601, '+']]);
    assert.deepEqual(featureAt(product, 'araC'), [[1082, 1960, '-']]);
    assert.equal(product.history.at(-1).method, 'gibson');
    assert.match(await page.textContent('#cloning-warnings'), /pBAD30' is circular; it is used as a linear fragment/);
  });

  it('joins three BsaI parts, one turned round, in the order their overhangs dictate', async () => {
    const source = pbad30.slice(0, 2400);
    const circle = source + source.slice(0, 4);
    const part = (bases) => `TTGGTCTCA${bases}TGAGACCTT`;
    // araC (1082..1960, reverse strand) is split between parts B and C; part B is given turned round.
    const files = [
      writeGenbank('part_A', part(circle.slice(0, 804))),
      writeGenbank('part_C', part(circle.slice(1600, 2404)), [['CDS', 'complement(10..369)', 'araC']]),
      writeGenbank('part_B', reverseComplement(part(circle.slice(800, 1604))), [['CDS', '10..532', 'araC']]),
    ];
    await openDialog('golden_gate');
    await addFiles(...files);
    assert.equal(await page.inputValue('#cloning-enzyme'), 'BsaI');
    const { junctions } = await previewAndOpen('three-parts');
    assert.deepEqual(junctions, [
      `part_A → part_B: 5' overhang ${source.slice(800, 804)} (BsaI) at 801`,
      `part_B → part_C: 5' overhang ${source.slice(1600, 1604)} (BsaI) at 1601`,
      `part_C → part_A: 5' overhang ${source.slice(0, 4)} (BsaI) at 1`,
    ]);
    const product = await model(page);
    assert.equal(product.sequence, source);
    assert.equal(product.topology, 'circular');
    assert.deepEqual(featureAt(product, 'araC'), [[1082, 1960, '-']]);
    assert.deepEqual(product.history.at(-1).fragments, ['part_A', 'part_C', 'part_B']);
    assert.deepEqual(product.history.at(-1).enzymes, ['BsaI']);
  });

  it('shows why a plan cannot work', async () => {
    await openPbad30(page);
    await openDialog('restriction');
    await page.click('#cloning-add-open');
    await statusOf(page, '#cloning-status');
    await page.fill('#cloning-fragments tbody tr:nth-child(1) .cloning-enzymes', 'NotI');
    await page.dispatchEvent('#cloning-fragments tbody tr:nth-child(1) .cloning-enzymes', 'change');
    await page.click('#cloning-preview');
    const status = await statusOf(page, '#cloning-status');
    assert.equal(status.error, true);
    assert.equal(status.text, "Fragment 'pBAD30': NotI does not cut it");
    assert.equal(await page.isDisabled('#cloning-open'), true);
    await page.click('#cloning-close');
  });
});

checkPageHygiene(bench);
