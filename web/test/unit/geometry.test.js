import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  angleAt, assignLanes, layoutCircularLabels, layoutLinearLabels, positionAtPoint, polar, scaleStep,
  stretchAngles,
} from '../../src/geometry.js';
import { drawMap, visibleSites } from '../../src/draw.js';
import { makePlasmid } from '../../src/model.js';

it('positionAtPoint inverts angleAt around the circle', () => {
  const length = 4000;
  for (const position of [1, 2, 999, 1000, 2000, 3999, 4000]) {
    const [x, y] = polar(0, 0, 100, angleAt(position + 0.5, length));
    assert.equal(positionAtPoint(0, 0, x, y, length), position);
  }
});

it('stretchAngles gives an origin-spanning stretch an end beyond the full turn', () => {
  const [from, to] = stretchAngles(90, 10, 100);
  assert.ok(to > 2 * Math.PI && from < to);
  assert.ok(Math.abs((to - from) - (21 / 100) * 2 * Math.PI) < 1e-9);
});

describe('assignLanes', () => {
  it('puts overlapping stretches in different lanes and reuses lanes for the rest', () => {
    assert.deepEqual(assignLanes([{ start: 1, end: 50 }, { start: 40, end: 60 }, { start: 70, end: 80 }], 100, false), [0, 1, 0]);
  });
  it('sees an overlap across the origin on a circle only', () => {
    const items = [{ start: 95, end: 5 }, { start: 2, end: 10 }];
    assert.deepEqual(assignLanes(items, 100, true), [1, 0]);
    assert.deepEqual(assignLanes([{ start: 95, end: 100 }, { start: 2, end: 10 }], 100, true), [0, 0]);
  });
});

const overlaps = (a, b) => Math.abs(a.y - b.y) < 13 - 1e-9;

describe('label layout', () => {
  it('keeps crowded circular labels apart on each side and inside the room', () => {
    const labels = Array.from({ length: 40 }, (_, i) => ({ text: `label ${i}`, angle: 0.3 + i * 0.001, priority: 0 }))
      .concat(Array.from({ length: 10 }, (_, i) => ({ text: `left ${i}`, angle: 4 + i * 0.002, priority: 1 })));
    const placed = layoutCircularLabels(labels, 0, 0, 200, { room: 300 });
    assert.equal(placed.length, 50);
    for (const side of ['start', 'end']) {
      const group = placed.filter((label) => label.anchor === side).sort((a, b) => a.y - b.y);
      for (let i = 1; i < group.length; i += 1) assert.ok(!overlaps(group[i - 1], group[i]), `${group[i].text} overlaps`);
      for (const label of group) assert.ok(Math.abs(label.y) <= 300);
    }
  });
  it('leaves out the least important labels when a side is full', () => {
    const labels = Array.from({ length: 100 }, (_, i) => ({ text: `l${i}`, angle: 1, priority: i < 10 ? 0 : 5 }));
    const placed = layoutCircularLabels(labels, 0, 0, 100, { room: 130 });
    assert.equal(placed.length, 20);
    assert.equal(placed.filter((label) => label.priority === 0).length, 10);
  });
  it('stacks linear labels into rows where they would collide', () => {
    const placed = layoutLinearLabels([{ text: 'alpha', x: 100 }, { text: 'beta', x: 110 }, { text: 'gamma', x: 400 }]);
    assert.deepEqual(placed.map((label) => [label.text, label.row]), [['alpha', 0], ['beta', 1], ['gamma', 0]]);
  });
});

it('scaleStep picks 1, 2 or 5 times a power of ten', () => {
  assert.deepEqual([100, 3941, 8596, 10000, 2000000].map((n) => scaleStep(n)), [10, 500, 1000, 1000, 200000]);
});

describe('drawMap', () => {
  const plasmid = makePlasmid({
    name: 'p<1>', sequence: 'ACGT'.repeat(250),
    features: [{ name: 'amp & ori', start: 900, end: 100, strand: '+' }, { name: 'lac', start: 200, end: 400, strand: '-' }],
  });
  it('draws every feature once and escapes names', () => {
    for (const shape of ['circular', 'linear']) {
      const svg = drawMap({ plasmid, shape });
      assert.match(svg, /p&lt;1&gt;/);
      assert.match(svg, /amp &amp; ori/);
      assert.equal((svg.match(/<text class="label features"/g) ?? []).length, 2, shape);
    }
  });
  it('shows single and double cutters unless enzymes are named', () => {
    const sites = [
      { name: 'A', start: 1, end: 6, cutPos: 2 }, { name: 'B', start: 10, end: 15, cutPos: 11 },
      { name: 'B', start: 20, end: 25, cutPos: 21 }, { name: 'B', start: 30, end: 35, cutPos: 31 },
    ];
    assert.deepEqual(visibleSites(sites).map((site) => site.name), ['A']);
    assert.deepEqual(visibleSites(sites, ['b']).map((site) => site.cutPos), [11, 21, 31]);
  });
});
