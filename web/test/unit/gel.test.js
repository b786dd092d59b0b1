import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { digestLane, drawGel, ladderLane, migration, uncutLane } from '../../src/gel.js';

describe('migration', () => {
  it('runs smaller bands further, by log size, and keeps every band on the gel', () => {
    const sizes = [20000, 10000, 5000, 3000, 1000, 500, 100];
    const distances = sizes.map((size) => migration(size, 1));
    for (let i = 1; i < distances.length; i += 1) assert.ok(distances[i] > distances[i - 1]);
    for (const d of distances) assert.ok(d > 0 && d < 1);
    // Equal size ratios, equal steps inside the resolved range.
    assert.ok(Math.abs((migration(1000, 1) - migration(2000, 1)) - (migration(2000, 1) - migration(4000, 1))) < 1e-9);
    // A denser gel spreads small fragments further apart.
    assert.ok(migration(300, 2) - migration(400, 2) > migration(300, 0.7) - migration(400, 0.7));
  });
});

describe('lanes and drawing', () => {
  it('shares the load by fragment length and draws selectable bands', () => {
    const lane = digestLane('EcoRI + HindIII', [
      { start: 1, end: 1000, length: 1000, left: null, right: 'EcoRI' },
      { start: 1001, end: 4000, length: 3000, left: 'EcoRI', right: null },
    ], 4000);
    assert.deepEqual(lane.bands.map((band) => band.ng), [125, 375]);
    assert.equal(uncutLane(4000, true).bands.length, 2);  // supercoiled and open circle
    const svg = drawGel({ lanes: [ladderLane('1kb'), uncutLane(4000, false), lane], agarose: 1 });
    assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    assert.equal((svg.match(/data-ladder="true"/g) ?? []).length, 14);
    assert.match(svg, /data-lane="2" data-band="1" data-size="3000" data-start="1001" data-end="4000"/);
    assert.match(svg, /<title>EcoRI \+ HindIII: 1,000 bp, 1\.\.1000 \(end – EcoRI\)<\/title>/);
  });
});
