import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { moveSelection, parsePosition, selectAll, selectionBetween } from '../../src/cursor.js';

const view = { length: 200, rowLength: 60, pageRows: 2 };

describe('moveSelection', () => {
  it('moves the cursor by base, row, page and to row and sequence ends, staying inside', () => {
    const cases = [
      [{ cursor: 10 }, 'ArrowRight', {}, { cursor: 11 }],
      [{ cursor: 0 }, 'ArrowLeft', {}, { cursor: 0 }],
      [{ cursor: 70 }, 'ArrowUp', {}, { cursor: 10 }],
      [{ cursor: 170 }, 'ArrowDown', {}, { cursor: 200 }],
      [{ cursor: 10 }, 'PageDown', {}, { cursor: 130 }],
      [{ cursor: 70 }, 'Home', {}, { cursor: 60 }],
      [{ cursor: 70 }, 'End', {}, { cursor: 120, atRowEnd: true }],
      [{ cursor: 120, atRowEnd: true }, 'Home', {}, { cursor: 60 }],
      [{ cursor: 120, atRowEnd: true }, 'End', {}, { cursor: 120, atRowEnd: true }],
      [{ cursor: 190 }, 'End', {}, { cursor: 200 }],
      [{ cursor: 120 }, 'Home', {}, { cursor: 120 }],  // a gap between rows belongs to the later one
      [{ cursor: 180 }, 'Home', { length: 180 }, { cursor: 120 }],  // the very end: the last row
      [{ cursor: 70 }, 'End', { toEdge: true }, { cursor: 200 }],
      [{ cursor: 70 }, 'Home', { toEdge: true }, { cursor: 0 }],
      [null, 'ArrowRight', {}, { cursor: 1 }],
      [{ start: 5, end: 9 }, 'ArrowLeft', {}, { cursor: 4 }],
      [{ start: 5, end: 9 }, 'ArrowRight', {}, { cursor: 9 }],
      [{ cursor: 10 }, 'x', {}, { cursor: 10 }],
    ];
    for (const [from, key, options, expected] of cases) {
      assert.deepEqual(moveSelection(from, key, { ...view, ...options }), expected, `${JSON.stringify(from)} ${key}`);
    }
  });

  it('grows and shrinks a range from where Shift began it', () => {
    let selection = { cursor: 10 };
    selection = moveSelection(selection, 'ArrowRight', { ...view, shift: true });
    assert.deepEqual(selection, { start: 11, end: 11, anchor: 10, head: 11 });
    selection = moveSelection(selection, 'ArrowDown', { ...view, shift: true });
    assert.equal(selection.end, 71);
    selection = moveSelection(selection, 'PageUp', { ...view, shift: true });
    assert.deepEqual([selection.start, selection.end], [1, 10]);  // now before the anchor
    selection = moveSelection(moveSelection(selection, 'End', { ...view, shift: true, toEdge: true }), 'ArrowLeft', { ...view, shift: true });
    assert.deepEqual([selection.start, selection.end], [11, 199]);
    // Back onto the anchor: a cursor again.
    assert.deepEqual(moveSelection(selectionBetween(10, 11), 'ArrowLeft', { ...view, shift: true }), { cursor: 10 });
  });
});

describe('selectAll and parsePosition', () => {
  it('selects the whole sequence and reads positions with separators', () => {
    assert.deepEqual(selectAll(200), { start: 1, end: 200, anchor: 0, head: 200 });
    assert.equal(selectAll(0), null);
    assert.deepEqual(parsePosition(' 1,234 ', 5000), { position: 1234 });
    assert.match(parsePosition('0', 5000).error, /between 1 and 5000/);
    assert.match(parsePosition('12a', 5000).error, /whole number/);
  });
});
