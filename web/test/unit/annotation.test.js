import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newDetectedFeatures } from '../../src/annotation.js';

describe('newDetectedFeatures', () => {
  const map = { length: 5000, circular: true };
  it('skips hits the map already has and adds the best of several on one span', () => {
    const existing = [{ name: 'bla', start: 100, end: 960, strand: '-' }, { name: 'wrap', start: 4990, end: 20, strand: '+' }];
    const found = [
      { name: 'AmpR', start: 102, end: 961, strand: '-', identity: 1 },       // bla under another name
      { name: 'AmpR', start: 100, end: 960, strand: '+', identity: 1 },       // other strand: new
      { name: 'ori', start: 2000, end: 2589, strand: '+', identity: 0.97 },
      { name: 'pUC ori', start: 2001, end: 2589, strand: '+', identity: 0.99 },
      { name: 'ColE1', start: 1998, end: 2590, strand: '+', identity: 0.99 },
      { name: 'x', start: 4, end: 4993, strand: '+', identity: 1 },            // not the wrap: far apart
      { name: 'y', start: 4993, end: 22, strand: '+', identity: 1 },           // the wrap, round the origin
    ];
    const { fresh, known } = newDetectedFeatures(existing, found, map);
    assert.equal(known, 2);
    assert.deepEqual(fresh.map((f) => f.name), ['AmpR', 'ColE1', 'x']);
    const ori = fresh[1];
    assert.deepEqual(ori.alternatives.map((a) => a.name), ['pUC ori', 'ori']);
    assert.deepEqual(ori.qualifiers, [['note', 'also matches pUC ori (99.0%), ori (97.0%)']]);
  });
});
