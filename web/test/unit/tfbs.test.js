import assert from 'node:assert/strict';
import { test } from 'node:test';

import { scientific, significantHits, sortHits } from '../../src/tracks/tfbs.js';

test('p and q read in scientific notation with two significant digits', () => {
  assert.equal(scientific(6.103515625e-5), '6.1e-5');
  assert.equal(scientific(0.0009765625), '9.8e-4');
  assert.equal(scientific(1), '1.0e+0');
  assert.equal(scientific(undefined), '');
});

test('the display filter keeps hits with p at most the limit and sorting by p puts the strongest first', () => {
  const hits = [{ p_value: 2e-4 }, { p_value: 1e-4 }, { p_value: 3e-6 }, { p_value: 0.5 }];
  assert.deepEqual(significantHits(hits, 1e-4).map((hit) => hit.p_value), [1e-4, 3e-6]);
  assert.equal(significantHits(hits, Infinity).length, 4);
  assert.deepEqual(sortHits(hits, { key: 'p_value', ascending: true }).map((hit) => hit.p_value),
    [3e-6, 1e-4, 2e-4, 0.5]);
});
