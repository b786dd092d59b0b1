import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchText, placeAlignment, storedAlignments } from '../../src/reads.js';

const plasmid = {
  name: 'pDemo  v2',
  sequence: 'A'.repeat(100),
  topology: 'circular',
  features: [
    { name: 'bla gene', type: 'CDS', start: 90, end: 5, strand: '-' },
    { name: 'far', type: 'misc_feature', start: 40, end: 50, strand: '+' },
    { name: 'split', type: 'CDS', start: 2, end: 30, strand: '+', segments: [{ start: 2, end: 8 }, { start: 20, end: 30 }] },
  ],
};

describe('launchText', () => {
  it('names the map and the range, across the origin, with the features that touch it', () => {
    const text = launchText(plasmid, { start: 95, end: 10 }, 'ACGTACGTACGTACGT');
    assert.deepEqual(text.split('\n'), [
      '>pDemo v2_95-10 range=95..10 length=100 topology=circular map=pDemo v2',
      ';feature CDS - 90..5 bla gene',
      ';feature CDS + 2..8,20..30 split',
      'ACGTACGTACGTACGT',
    ]);
  });
  it('launches the whole map without a range in its name', () => {
    const text = launchText({ ...plasmid, topology: 'linear', features: [] }, null, 'ACGT');
    assert.equal(text, '>pDemo v2 range=1..100 length=100 topology=linear map=pDemo v2\nACGT');
  });
});

describe('placeAlignment', () => {
  // The stretch 95..10 of a 100 bp map; the read covers stretch bases 3..12.
  const entry = {
    id: 'x', name: 'pDemo_95-10', seq1: 'GGACGTTACAGATCC', seq2: 'ACGTAACAG-TC', seq2_name: '3730.ab1',
    aligned1: 'ACGTTACAGATC', aligned2: 'ACGTAACAG-TC', match_line: '||||.|||| ||', strand_used: 'antisense', score: 12,
  };
  it('places the read by the launched range and lists its differences in plasmid positions', () => {
    const placed = placeAlignment(entry, 100);
    assert.equal(placed.start, 97);
    assert.equal(placed.end, 8);
    assert.equal(placed.strand, 'antisense');
    assert.equal(placed.read, '3730.ab1');
    assert.equal(placed.mismatches, 1);
    assert.equal(placed.gaps, 1);
    assert.equal(placed.identity, 83.3);
    assert.deepEqual(placed.differences, [
      { position: 1, kind: 'mismatch', reference: 'T', read: 'A' },
      { position: 6, kind: 'deletion', reference: 'A', read: '' },
    ]);
  });
  it('takes the stretch from the launch whose bases the entry carries', () => {
    const placed = placeAlignment({ ...entry, name: 'stub read' }, 100, [{ bases: 'TTTT', start: 3 }, { bases: entry.seq1, start: 50 }]);
    assert.equal(placed.start, 52);
    assert.equal(placed.differences[0].position, 56);
  });
  it('groups a run of gaps and tells ambiguous calls apart', () => {
    const placed = placeAlignment({ name: 'm', seq1: 'ACGTAC', aligned1: 'AC--GTAC', aligned2: 'ACTTGTGN' }, 0);
    assert.equal(placed.start, 1);
    assert.deepEqual(placed.differences.map((d) => [d.position, d.kind, d.read]), [
      [2, 'insertion', 'TT'], [5, 'mismatch', 'G'], [6, 'ambiguous call', 'N'],
    ]);
  });
  it('refuses what it cannot place', () => {
    assert.equal(placeAlignment({ ...entry, seq1: 'TTTT' }, 100), null);
    assert.equal(placeAlignment({ ...entry, aligned2: 'A' }, 100), null);
  });
  it('keeps only well-formed stored alignments', () => {
    const placed = placeAlignment(entry, 100);
    assert.deepEqual(storedAlignments([placed, { start: 'x' }, null, 7]), [placed]);
    assert.deepEqual(storedAlignments('nope'), []);
  });
});
