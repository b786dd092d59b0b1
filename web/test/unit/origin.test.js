import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { findOrfs } from '../../src/tracks/orfs.js';
import { findSites } from '../../src/tracks/sites.js';
import { dropNestedOrfs, extendedQuery, foldHits, projectHits } from '../../src/origin.js';
import { makePlasmid, rotate } from '../../src/model.js';

describe('foldHits', () => {
  it('keeps a hit across the origin once, folded, and drops what the appended bases found again', () => {
    const length = 10;
    const hits = [
      { name: 'a', start: 2, end: 5, strand: '+' },
      { name: 'b', start: 8, end: 13, strand: '+', cutPos: 11 },
      { name: 'a', start: 12, end: 15, strand: '+' }, // position 2 once more
    ];
    assert.deepEqual(foldHits(hits, length, { positionKeys: ['cutPos'] }), [
      { name: 'a', start: 2, end: 5, strand: '+' },
      { name: 'b', start: 8, end: 3, strand: '+', cutPos: 1 },
    ]);
  });
  it('drops exact duplicates by the members that identify a hit', () => {
    const hits = [{ name: 'x', start: 1, end: 4 }, { name: 'x', start: 1, end: 4 }];
    assert.equal(foldHits(hits, 10, { identity: ['name', 'start', 'end'] }).length, 1);
  });
});

it('extendedQuery appends at most length - 1 bases, and nothing for a linear map', () => {
  assert.equal(extendedQuery('ACGTA', true, 2), 'ACGTAAC');
  assert.equal(extendedQuery('ACGTA', true, 100), 'ACGTAACGT');
  assert.equal(extendedQuery('ACGTA', false, 100), 'ACGTA');
});

it('dropNestedOrfs keeps the longest ORF that ends at a stop codon', () => {
  const orfs = [
    { start: 90, end: 12, strand: '+', length: 30 },
    { start: 3, end: 12, strand: '+', length: 9 },
    { start: 40, end: 60, strand: '-', length: 21 },
    { start: 40, end: 51, strand: '-', length: 12 },
    { start: 20, end: 31, strand: '+', length: 12 },
  ];
  assert.deepEqual(dropNestedOrfs(orfs).map((orf) => orf.start), [90, 40, 20]);
});

it('projectHits maps positions on the ACGT text back past dropped letters', () => {
  // Model ACNNGT: the ACGT text ACGT has its G at model position 5.
  const positions = [1, 2, 5, 6];
  assert.deepEqual(projectHits([{ start: 2, end: 3, cutPos: 5 }], positions, ['start', 'end', 'cutPos']),
    [{ start: 2, end: 5, cutPos: 7 }]);
});

// A stand-in for the service's linear analyses, forward strand only.
function linearSiteFinder(pattern, cut) {
  return async (text) => {
    const sites = [];
    for (let at = text.indexOf(pattern); at >= 0; at = text.indexOf(pattern, at + 1)) {
      sites.push({ name: 'EcoRI', start: at + 1, end: at + pattern.length, cutPos: at + 1 + cut });
    }
    return sites;
  };
}

describe('analyses of a circular map', () => {
  const plain = 'TTTTGAATTCTTTTTTTTTTTTTTTT';
  it('find a site that the rotation moved across the origin once, at its place on the circle', async () => {
    const rotated = rotate(makePlasmid({ sequence: plain }), 8); // GAATTC now spans 24..3
    const api = { detectSites: linearSiteFinder('GAATTC', 1) };
    assert.deepEqual(await findSites(api, rotated), [{ name: 'EcoRI', start: 24, end: 3, cutPos: 25 }]);
    const linear = { ...rotated, topology: 'linear' };
    assert.deepEqual(await findSites(api, linear), []);
  });
  it('report site positions on the model sequence when it holds ambiguity codes', async () => {
    const plasmid = makePlasmid({ sequence: 'NNGAATTCAA' });
    const api = { detectSites: linearSiteFinder('GAATTC', 1) };
    assert.deepEqual(await findSites(api, plasmid), [{ name: 'EcoRI', start: 3, end: 8, cutPos: 4 }]);
  });
  it('fold an ORF across the origin and drop its nested copy', async () => {
    const plasmid = makePlasmid({ sequence: 'AAAATAGCCCCCCCATGAAAAAA' });
    const api = {
      detectOrfs: async (text) => {
        assert.equal(text.length, 45);
        return [
          { start: 15, end: 29, strand: '+', frame: 2, length: 15, translation: 'MKKKK' }, // 15..6 on the circle
          { start: 38, end: 52, strand: '+', frame: 1, length: 15, translation: 'MKKKK' }, // the appended copy
          // Read on the reverse strand of the longer text: its frame there is not the map's.
          { start: 4, end: 21, strand: '-', frame: 0, length: 18, translation: 'MFFFFF' },
        ];
      },
    };
    assert.deepEqual((await findOrfs(api, plasmid, 30)).map((orf) => [orf.start, orf.end, orf.frame]),
      [[15, 6, 2], [4, 21, 2]]);
  });
});
