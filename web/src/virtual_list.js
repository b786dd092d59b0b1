// Long lists in the page: only the rows in view (and a few beyond) exist in
// the document, between two spacers that give the scroll bar its full length.
// A list taller than the browser can lay out is scrolled in proportion.

// Browsers stop laying out elements some way past 16 million pixels.
export const MAX_SCROLL_HEIGHT = 8_000_000;

// Rows of one height: which rows to build for a viewport scrolled to
// `scrollTop`, and where the first of them sits (`offset`, in pixels from the
// top of the scrolled content, whose whole height is `height`).
export function fixedRowWindow({ count, rowHeight, scrollTop, viewportHeight, overscan = 8, maxHeight = MAX_SCROLL_HEIGHT }) {
  const natural = count * rowHeight;
  const height = Math.min(natural, maxHeight);
  const shownRows = viewportHeight / rowHeight;
  const room = Math.max(1, height - viewportHeight);
  const top = Math.max(0, Math.min(scrollTop, room));
  const topRow = natural <= maxHeight ? top / rowHeight : (top / room) * Math.max(0, count - shownRows);
  const first = Math.max(0, Math.floor(topRow) - overscan);
  const last = Math.min(count, Math.ceil(topRow + shownRows) + overscan);
  const offset = Math.max(0, top - (topRow - first) * rowHeight);
  return { first, last, height, offset };
}

// The scroll position that brings row `index` into view (`block` "start" or
// "nearest", as Element.scrollIntoView), for rows of one height.
export function fixedRowScrollTop({ count, rowHeight, viewportHeight, index, scrollTop, block = 'nearest', maxHeight = MAX_SCROLL_HEIGHT }) {
  const natural = count * rowHeight;
  const height = Math.min(natural, maxHeight);
  const room = Math.max(1, height - viewportHeight);
  const shownRows = viewportHeight / rowHeight;
  const toScroll = (row) => (natural <= maxHeight ? row * rowHeight : (row / Math.max(1, count - shownRows)) * room);
  const current = fixedRowWindow({ count, rowHeight, scrollTop, viewportHeight, overscan: 0, maxHeight });
  const topRow = current.first + (scrollTop - current.offset) / rowHeight;
  if (block === 'nearest' && index >= Math.ceil(topRow) && index + 1 <= topRow + shownRows) return scrollTop;
  const wanted = block === 'nearest' && index + 1 > topRow + shownRows ? index + 1 - shownRows : index;
  return Math.max(0, Math.min(room, toScroll(Math.max(0, wanted))));
}

// Rows of different heights: `offsets[i]` is the top of row i, and
// offsets[count] the whole height.
export function rowOffsets(count, heightOf) {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i += 1) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

// The row under `y` (0-based), by bisection.
export function rowAt(offsets, y) {
  let low = 0;
  let high = offsets.length - 2;
  if (high < 0) return 0;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle; else high = middle - 1;
  }
  return low;
}

export function variableRowWindow({ offsets, scrollTop, viewportHeight, overscan = 4, maxHeight = MAX_SCROLL_HEIGHT }) {
  const count = offsets.length - 1;
  const natural = offsets[count];
  const height = Math.min(natural, maxHeight);
  const room = Math.max(1, height - viewportHeight);
  const top = Math.max(0, Math.min(scrollTop, room));
  const y = natural <= maxHeight ? top : (top / room) * Math.max(0, natural - viewportHeight);
  const topRow = rowAt(offsets, y);
  const bottomRow = rowAt(offsets, y + viewportHeight);
  const first = Math.max(0, topRow - overscan);
  const last = Math.min(count, bottomRow + 1 + overscan);
  const offset = Math.max(0, top - (y - offsets[first]));
  return { first, last, height, offset };
}

export function variableRowScrollTop({ offsets, viewportHeight, index, scrollTop, block = 'nearest', maxHeight = MAX_SCROLL_HEIGHT }) {
  const count = offsets.length - 1;
  const natural = offsets[count];
  const height = Math.min(natural, maxHeight);
  const room = Math.max(1, height - viewportHeight);
  const toScroll = (y) => (natural <= maxHeight ? y : (y / Math.max(1, natural - viewportHeight)) * room);
  const fromScroll = (top) => (natural <= maxHeight ? top : (top / room) * Math.max(0, natural - viewportHeight));
  const y = fromScroll(scrollTop);
  const rowTop = offsets[Math.min(index, count)];
  const rowBottom = offsets[Math.min(index + 1, count)];
  if (block === 'nearest' && rowTop >= y && rowBottom <= y + viewportHeight) return scrollTop;
  const wanted = block === 'nearest' && rowBottom > y + viewportHeight ? rowBottom - viewportHeight : rowTop;
  return Math.max(0, Math.min(room, toScroll(Math.max(0, wanted))));
}

// A scrolling element that shows `rowCount` rows built by `renderRows(first,
// last)` as HTML text (rows first .. last - 1). Rows have `rowHeight` pixels,
// or `heightOf(i)` each when given. `compose(above, rows, below)` puts the rows
// between the spacers (table rows need a table around them).
const divSpacers = (above, rows, below) => `<div class="virtual-spacer" style="height:${above}px"></div>${rows}`
  + `<div class="virtual-spacer" style="height:${below}px"></div>`;

export class VirtualList {
  constructor(viewport, { renderRows, rowHeight = 20, heightOf = null, overscan = 6, onRender = null, compose = divSpacers }) {
    this.viewport = viewport;
    this.compose = compose;
    this.renderRows = renderRows;
    this.rowHeight = rowHeight;
    this.heightOf = heightOf;
    this.overscan = overscan;
    this.onRender = onRender;
    this.count = 0;
    this.offsets = null;
    this.shown = { first: 0, last: 0 };
    this.frame = 0;
    // The scroll position and height are kept from their events: reading them
    // while drawing would make the browser lay out the page again after every
    // other panel's change.
    this.scrollTop = viewport.scrollTop;
    this.height = 0;
    viewport.addEventListener('scroll', () => { this.scrollTop = viewport.scrollTop; this.schedule(); }, { passive: true });
    if (typeof ResizeObserver !== 'undefined') {
      new ResizeObserver(([entry]) => {
        const height = entry.contentRect.height;
        if (height === this.height) return;
        this.height = height;
        this.schedule();
      }).observe(viewport);
    }
  }

  // New rows (a new count, or rows whose heights changed); redraws at once.
  setRows(count, { heightOf = this.heightOf, rowHeight = this.rowHeight } = {}) {
    this.count = count;
    this.heightOf = heightOf;
    this.rowHeight = rowHeight;
    this.offsets = heightOf ? rowOffsets(count, heightOf) : null;
    this.refresh();
  }

  window() {
    const common = { scrollTop: this.scrollTop, viewportHeight: this.height || 600, overscan: this.overscan };
    return this.offsets
      ? variableRowWindow({ ...common, offsets: this.offsets })
      : fixedRowWindow({ ...common, count: this.count, rowHeight: this.rowHeight });
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => { this.frame = 0; this.refresh(); });
  }

  // Builds the rows now in view again (after a change of their content).
  refresh() {
    const { first, last, height, offset } = this.window();
    const rowsHeight = this.offsets ? this.offsets[last] - this.offsets[first] : (last - first) * this.rowHeight;
    const below = Math.max(0, height - offset - rowsHeight);
    this.shown = { first, last };
    this.viewport.innerHTML = this.compose(offset, this.renderRows(first, last), below);
    this.onRender?.(first, last);
  }

  scrollToRow(index, block = 'nearest') {
    const common = { viewportHeight: this.height || 600, index, scrollTop: this.scrollTop, block };
    const top = this.offsets
      ? variableRowScrollTop({ ...common, offsets: this.offsets })
      : fixedRowScrollTop({ ...common, count: this.count, rowHeight: this.rowHeight });
    // The rows go in first, so that the scroll height reaches the new position.
    this.scrollTop = top;
    this.refresh();
    if (top !== this.viewport.scrollTop) this.viewport.scrollTop = top;
  }
}
