import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';
import { FormatError, parseSequenceText, toFasta, toGenbank } from '../../src/formats.js';
import { SequenceRows, translationTrack, searchMap } from '../../src/seqview.js';
import { makePlasmid } from '../../src/model.js';
import { reverseComplement } from '../../src/sequence.js';

const fixture = (name) => fs.readFileSync(new URL(`../../../tests/data/genbank/${name}`, import.meta.url), 'utf8');

describe('GenBank', () => {
  it('keeps a linear record linear, with its feature across the end as two segments and a note', () => {
    const { plasmid, notes } = parseSequenceText(fixture('addgene-plasmid-11664.gbk'));
    assert.equal(plasmid.sequence.length, 8596);
    assert.equal(plasmid.topology, 'linear');
    assert.match(notes.join(' '), /linear, but CMV enhancer run\(s\) across its end/);
    const enhancer = plasmid.features.find((f) => f.name === 'CMV enhancer' && f.start > f.end);
    assert.deepEqual(enhancer.segments, [{ start: 8569, end: 8596 }, { start: 1, end: 276 }]);
    assert.match(toGenbank(plasmid), /enhancer        join\(8569\.\.8596,1\.\.276\)/);
  });
  it('exports a map that reads back with the same sequence, topology and features', () => {
    const { plasmid } = parseSequenceText(fixture('pBAD30.gb'));
    assert.equal(plasmid.features.length, 13);
    const back = parseSequenceText(toGenbank({ ...plasmid, name: 'my pBAD30' })).plasmid;
    assert.equal(back.name, 'my_pBAD30');
    assert.equal(back.sequence, plasmid.sequence);
    assert.equal(back.topology, 'circular');
    const strip = (features) => features.map(({ name, start, end, strand, type }) => [name, start, end, strand, type]);
    assert.deepEqual(strip(back.features), strip(plasmid.features));
  });
});

describe('FASTA and plain text', () => {
  it('takes the first record with its name and description', () => {
    const { plasmid, notes } = parseSequenceText('>pX a small test\nACGT\nacgu\n>second\nGG\n');
    assert.deepEqual([plasmid.name, plasmid.description, plasmid.sequence], ['pX', 'a small test', 'ACGTACGU']);
    assert.equal(notes.length, 1);
  });
  it('reads numbered plain text and says that characters were left out', () => {
    const { plasmid, notes } = parseSequenceText('1 acgtac gtac\n11 ggcc', 'insert.txt');
    assert.deepEqual([plasmid.name, plasmid.sequence], ['insert', 'ACGTACGTACGGCC']);
    assert.equal(notes.length, 1);
  });
  it('refuses text without any sequence', () => {
    assert.throws(() => parseSequenceText('   '), FormatError);
    assert.throws(() => parseSequenceText('>header only\n'), FormatError);
  });
  it('writes FASTA in lines of 70', () => {
    const text = toFasta(makePlasmid({ name: 'p 1', sequence: 'A'.repeat(150) }));
    assert.deepEqual(text.split('\n').map((line) => line.length), [4, 70, 70, 10, 0]);
  });
});

describe('sequence view helpers', () => {
  it('places amino acids under the middle base of each codon, reverse frames from the end', () => {
    assert.equal(translationTrack('MK', 0, 7).join(''), ' M  K  ');
    assert.equal(translationTrack('MK', 1, 7).join(''), '  M  K ');
    // Frame 3 reads the reverse strand from the last forward base.
    assert.equal(translationTrack('MK', 3, 7).join(''), '  K  M ');
  });
  it('renders the asked rows of a long sequence only, each as tall as its feature lanes need', () => {
    const features = [{ name: 'a', start: 250, end: 400 }, { name: 'b', start: 260, end: 270 }, { name: 'c', start: 590, end: 10 }];
    const plasmid = makePlasmid({ sequence: 'ACGT'.repeat(150), features }); // ten rows
    const rows = new SequenceRows(plasmid);
    const html = rows.render(4, 7);
    assert.deepEqual([...html.matchAll(/class="seq-row" data-start="(\d+)"/g)].map((m) => Number(m[1])), [241, 301, 361]);
    assert.deepEqual([...rows.lanes], [1, 0, 0, 0, 2, 1, 1, 0, 0, 1]);
    assert.ok(rows.heightOf(4) > rows.heightOf(5) && rows.heightOf(5) > rows.heightOf(7));
    assert.equal((html.match(/class="bar"/g) ?? []).length, 4);
  });
  it('gives each row as many lanes as its bars need when placed one by one', () => {
    // Random features (touching, nested, across the origin) against the bars each row draws.
    let seed = 7;
    const next = (n) => { seed = (seed * 1103515245 + 12345) % 2 ** 31; return seed % n; };
    const length = 1200;
    const features = Array.from({ length: 40 }, (_, i) => ({ name: `f${i}`, start: next(length) + 1, end: next(length) + 1 }));
    features.push({ name: 'touching', start: 61, end: 120 }, { name: 'next', start: 120, end: 121 });
    const rows = new SequenceRows(makePlasmid({ sequence: 'ACGT'.repeat(length / 4), features }));
    for (let row = 0; row < rows.count; row += 1) {
      const bars = rows.piecesOf(row);
      const needed = bars.length ? Math.max(...bars.map((bar) => bar.lane)) + 1 : 0;
      assert.equal(rows.lanes[row], needed, `row ${row}`);
    }
  });
  it('finds bases on both strands and across the origin, and feature names', () => {
    const plasmid = makePlasmid({ sequence: 'GATCCAAAAAAGG', features: [{ name: 'BamHI site', start: 13, end: 5 }] });
    // GGATCC reads the same on both strands: one hit, across the origin.
    assert.deepEqual(searchMap(plasmid, 'GGATCC', reverseComplement).map((hit) => [hit.start, hit.end]), [[13, 5]]);
    assert.deepEqual(searchMap(plasmid, 'TTTTTT', reverseComplement).map((hit) => [hit.start, hit.end, hit.label]),
      [[6, 11, '- strand']]);
    assert.deepEqual(searchMap(plasmid, 'bamhi', reverseComplement).map((hit) => hit.label), ['BamHI site']);
  });
});
