import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { binRange, boundedLanes, densityBins, maxOf, stretchBins } from '../../src/density.js';
import { assignLanes } from '../../src/geometry.js';

function randomStretches(seed, count, length, circular) {
  let state = seed;
  const next = (n) => { state = (state * 48271) % 2147483647; return state % n; };
  return Array.from({ length: count }, () => {
    const start = next(length) + 1;
    const span = next(length / 5);
    let end = start + span;
    if (end > length) end = circular ? end - length : length;
    return { start, end };
  });
}

describe('boundedLanes', () => {
  it('without a bound places every item as the unbounded lane layout does', () => {
    for (let seed = 1; seed <= 30; seed += 1) {
      const circular = seed % 2 === 0;
      const items = randomStretches(seed, 40, 1000, circular);
      assert.deepEqual([...boundedLanes(items, 1000, circular).lanes], assignLanes(items, 1000, circular), `seed ${seed}`);
    }
  });
  it('keeps to the bound, leaves the rest out and never puts two overlapping items in a lane', () => {
    const items = Array.from({ length: 907 }, (_, i) => ({ start: 100 + (i % 200), end: 110 + (i % 200) }));
    const { lanes, laneCount, overflow } = boundedLanes(items, 5000, true, 6);
    assert.equal(laneCount, 6);
    assert.equal(overflow, [...lanes].filter((lane) => lane < 0).length);
    assert.ok(overflow > 700);
    for (let a = 0; a < items.length; a += 1) {
      for (let b = a + 1; b < items.length; b += 1) {
        if (lanes[a] < 0 || lanes[a] !== lanes[b]) continue;
        assert.ok(items[a].end < items[b].start || items[b].end < items[a].start);
      }
    }
  });
  it('keeps a wrapping item out of the lane whose first item it reaches', () => {
    const items = [{ start: 5, end: 20 }, { start: 90, end: 10 }];
    assert.deepEqual([...boundedLanes(items, 100, true).lanes], [0, 1]);
    assert.deepEqual([...boundedLanes([{ start: 15, end: 20 }, { start: 90, end: 10 }], 100, true).lanes], [0, 0]);
  });
});

describe('density bins', () => {
  it('count positions into equal bins over a range and tell each bin its stretch', () => {
    const positions = [1, 2, 50, 51, 100, 101, 0];
    assert.deepEqual([...densityBins(positions.length, (i) => positions[i], 4, 1, 100)], [2, 1, 1, 1]);
    assert.deepEqual(binRange(0, 4, 1, 100), [1, 25]);
    assert.deepEqual(binRange(3, 4, 1, 100), [76, 100]);
    assert.deepEqual([...densityBins(3, (i) => [10, 20, 30][i], 2, 11, 30)], [1, 1]);
  });
  it('put a stretch by its middle, also one across the origin', () => {
    assert.deepEqual([...stretchBins([{ start: 90, end: 20 }, { start: 10, end: 30 }], 100, 10)], [1, 1, 0, 0, 0, 0, 0, 0, 0, 0]);
  });
  it('maxOf handles more items than a spread call takes', () => {
    const many = new Int32Array(500000).map((_, i) => i % 1000);
    assert.equal(maxOf(many), 999);
    assert.equal(maxOf([], -1), -1);
  });
});

describe('linear window', async () => {
  const { clampWindow, panWindow, SMALLEST_SPAN, zoomWindow } = await import('../../src/linear_window.js');
  it('zooms around the anchor down to the smallest span and back out to the whole map', () => {
    let view = { from: 1, to: 10000 };
    view = zoomWindow(view, 0.5, 2501, 10000);
    assert.deepEqual(view, { from: 1251, to: 6250 });
    for (let i = 0; i < 40; i += 1) view = zoomWindow(view, 0.5, 3000, 10000);
    assert.equal(view.to - view.from + 1, SMALLEST_SPAN);
    assert.ok(view.from <= 3000 && view.to >= 3000);
    for (let i = 0; i < 40; i += 1) view = zoomWindow(view, 2, 3000, 10000);
    assert.deepEqual(view, { from: 1, to: 10000 });
  });
  it('pans within the map and keeps short maps whole', () => {
    assert.deepEqual(panWindow({ from: 100, to: 199 }, -500, 1000), { from: 1, to: 100 });
    assert.deepEqual(panWindow({ from: 100, to: 199 }, 5000, 1000), { from: 901, to: 1000 });
    assert.deepEqual(clampWindow({ from: 3, to: 4 }, 12), { from: 1, to: 12 });
  });
});
