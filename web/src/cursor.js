// The cursor and the selection in the sequence view, moved by keys.
//
// A selection is null, a cursor `{cursor: gap}` (gap 0 lies before the first
// base, gap L after the last) or a range `{start, end}` of 1-based inclusive
// positions (start > end runs across the origin of a circular map). A range
// made from the keyboard also carries `anchor` and `head`, the gaps it was
// stretched between, so that Shift+arrows can grow and shrink it.

// The range between two gaps; a cursor where they meet.
export function selectionBetween(anchor, head) {
  if (anchor === head) return { cursor: head };
  return { start: Math.min(anchor, head) + 1, end: Math.max(anchor, head), anchor, head };
}

// The gaps a selection reaches from and to, for extending it.
function anchorAndHead(selection) {
  if (!selection) return null;
  if (selection.cursor !== undefined) return { anchor: selection.cursor, head: selection.cursor };
  if (selection.anchor !== undefined) return { anchor: selection.anchor, head: selection.head };
  if (selection.start > selection.end) return null;  // across the origin: starts afresh
  return { anchor: selection.start - 1, head: selection.end };
}

// The gap a key moves to from `gap`, or null for a key that does not move. A
// gap between two rows belongs to the later row, unless End put it at the end
// of the earlier one (`atRowEnd`); the very end belongs to the last row.
function targetGap(gap, key, { length, rowLength, pageRows, toEdge, atRowEnd }) {
  const boundary = gap > 0 && gap % rowLength === 0 && (atRowEnd || gap === length);
  const rowStart = boundary ? gap - rowLength : gap - (gap % rowLength);
  switch (key) {
    case 'ArrowLeft': return gap - 1;
    case 'ArrowRight': return gap + 1;
    case 'ArrowUp': return gap - rowLength;
    case 'ArrowDown': return gap + rowLength;
    case 'PageUp': return gap - rowLength * pageRows;
    case 'PageDown': return gap + rowLength * pageRows;
    case 'Home': return toEdge ? 0 : rowStart;
    case 'End': return toEdge ? length : Math.min(length, rowStart + rowLength);
    default: return null;
  }
}

export const MOVING_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End']);

// The selection after a moving key. Without Shift the cursor moves (a range
// collapses to its start for Left/Up/Home and to its end otherwise); with Shift
// the range grows or shrinks from where it was begun. Ctrl/Cmd with Home/End
// goes to the ends of the sequence.
export function moveSelection(selection, key, { length, rowLength = 60, pageRows = 20, shift = false, toEdge = false }) {
  if (!MOVING_KEYS.has(key) || length === 0) return selection;
  const clamp = (gap) => Math.min(length, Math.max(0, gap));
  const ends = anchorAndHead(selection);
  const backwards = key === 'ArrowLeft' || key === 'ArrowUp' || key === 'PageUp' || key === 'Home';
  if (!shift && selection && selection.cursor === undefined && (key === 'ArrowLeft' || key === 'ArrowRight')) {
    const low = selection.start - 1;
    const high = selection.end;
    return { cursor: backwards ? low : high };
  }
  const from = ends ? ends.head : (backwards ? length : 0);
  const atRowEnd = Boolean(selection?.atRowEnd);
  const to = clamp(targetGap(from, key, { length, rowLength, pageRows, toEdge, atRowEnd }));
  if (shift && ends) return selectionBetween(ends.anchor, to);
  // End leaves the cursor after the row's last base, shown on that row.
  if (key === 'End' && !toEdge && to % rowLength === 0 && to > 0) return { cursor: to, atRowEnd: true };
  return { cursor: to };
}

// Ctrl/Cmd+A: the whole sequence.
export function selectAll(length) {
  return length ? selectionBetween(0, length) : null;
}

// The position to scroll to so that the moved end stays in view.
export function focusPosition(selection) {
  if (!selection) return 1;
  if (selection.cursor !== undefined) return Math.max(1, selection.cursor);
  return selection.head !== undefined ? Math.max(1, selection.head) : selection.start;
}

// "Go to position": a number between 1 and the length, with thousands
// separators and white space allowed; an error message otherwise.
export function parsePosition(text, length) {
  const digits = String(text ?? '').replace(/[\s,_']/g, '');
  if (!/^\d+$/.test(digits)) return { error: 'Give a position as a whole number' };
  const position = Number(digits);
  if (position < 1 || position > length) return { error: `Give a position between 1 and ${length}` };
  return { position };
}
