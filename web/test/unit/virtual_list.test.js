import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  fixedRowScrollTop, fixedRowWindow, MAX_SCROLL_HEIGHT, rowAt, rowOffsets, variableRowScrollTop, variableRowWindow,
} from '../../src/virtual_list.js';

describe('rows of one height', () => {
  it('build the rows in view and a few beyond, placed where they scroll to', () => {
    const view = fixedRowWindow({ count: 1000, rowHeight: 20, scrollTop: 2000, viewportHeight: 400, overscan: 5 });
    assert.deepEqual(view, { first: 95, last: 125, height: 20000, offset: 1900 });
    assert.deepEqual(fixedRowWindow({ count: 3, rowHeight: 20, scrollTop: 0, viewportHeight: 400 }),
      { first: 0, last: 3, height: 60, offset: 0 });
  });
  it('scroll a list too tall to lay out in proportion, reaching its first and last rows', () => {
    const count = 1_690_000;
    const base = { count, rowHeight: 22, viewportHeight: 400, overscan: 0 };
    const top = fixedRowWindow({ ...base, scrollTop: 0 });
    assert.equal(top.height, MAX_SCROLL_HEIGHT);
    assert.equal(top.first, 0);
    const bottom = fixedRowWindow({ ...base, scrollTop: MAX_SCROLL_HEIGHT });
    assert.equal(bottom.last, count);
    assert.ok(bottom.offset + (bottom.last - bottom.first) * 22 <= MAX_SCROLL_HEIGHT + 22);
    // Going to a row shows it.
    for (const index of [0, 12345, 845000, count - 1]) {
      const scrollTop = fixedRowScrollTop({ ...base, index, scrollTop: 0, block: 'start' });
      const shown = fixedRowWindow({ ...base, scrollTop });
      assert.ok(index >= shown.first && index < shown.last, `row ${index}`);
    }
  });
  it('leave the scroll position alone when the row is already in view', () => {
    assert.equal(fixedRowScrollTop({ count: 100, rowHeight: 20, viewportHeight: 200, index: 12, scrollTop: 200 }), 200);
    assert.equal(fixedRowScrollTop({ count: 100, rowHeight: 20, viewportHeight: 200, index: 30, scrollTop: 200 }), 420);
  });
});

describe('rows of different heights', () => {
  const heights = Array.from({ length: 35000 }, (_, i) => 60 + (i % 7 === 0 ? 30 : 0));
  const offsets = rowOffsets(heights.length, (i) => heights[i]);
  it('find the row under a point', () => {
    assert.equal(rowAt(offsets, 0), 0);
    assert.equal(rowAt(offsets, 89), 0);
    assert.equal(rowAt(offsets, 90), 1);
    assert.equal(rowAt(offsets, offsets[heights.length] + 50), heights.length - 1);
  });
  it('build the rows in view, and go to any row', () => {
    const view = variableRowWindow({ offsets, scrollTop: offsets[1000], viewportHeight: 600, overscan: 2 });
    assert.equal(view.first, 998);
    assert.equal(view.offset, offsets[998]);
    assert.ok(view.last >= 1010);
    for (const index of [0, 7, 20000, 34999]) {
      const scrollTop = variableRowScrollTop({ offsets, viewportHeight: 600, index, scrollTop: 0, block: 'start' });
      const shown = variableRowWindow({ offsets, scrollTop, viewportHeight: 600, overscan: 0 });
      assert.ok(index >= shown.first && index < shown.last, `row ${index}`);
    }
  });
});
