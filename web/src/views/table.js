// How the tables show their rows. Every table of the editor goes through
// this one function: it gets the body, the items in the order shown (an
// array, or {length, at(i)} for a list too long to hold as objects) and how
// to build the row of one. Only the rows within the table's scrolling box
// (and a few beyond) are built; spacer rows above and below keep the scroll
// bar's length.

import { fixedRowScrollTop, fixedRowWindow } from '../virtual_list.js';

const ROW_HEIGHT = 22;
const OVERSCAN = 10;
const tables = new WeakMap();

function scrollerOf(element) {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return document.scrollingElement;
}

const spacer = (height) => {
  const row = document.createElement('tr');
  row.className = 'virtual-spacer';
  row.style.height = `${height}px`;
  row.append(Object.assign(document.createElement('td'), { colSpan: 99 }));
  return row;
};

class VirtualBody {
  constructor(tbody) {
    this.tbody = tbody;
    this.table = tbody.closest('table');
    this.table.classList.add('virtual');
    this.scroller = scrollerOf(this.table);
    this.items = [];
    this.buildRow = () => document.createElement('tr');
    this.shown = null;
    this.frame = 0;
    this.scroller.addEventListener('scroll', () => this.schedule(), { passive: true });
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => this.schedule()).observe(this.scroller);
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => { this.frame = 0; this.draw(false); });
  }

  // Where the body's first row lies in the scrolling box, and the scroll within the body.
  geometry() {
    const bodyTop = this.tbody.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top + this.scroller.scrollTop;
    const viewportHeight = this.scroller.clientHeight;
    return { bodyTop, viewportHeight, scrollTop: Math.max(0, this.scroller.scrollTop - bodyTop) };
  }

  draw(force) {
    const count = this.items.length;
    const { viewportHeight, scrollTop } = this.geometry();
    const view = fixedRowWindow({ count, rowHeight: ROW_HEIGHT, scrollTop, viewportHeight: viewportHeight || 400, overscan: OVERSCAN });
    if (!force && this.shown && this.shown.first === view.first && this.shown.last === view.last) return;
    this.shown = view;
    const at = Array.isArray(this.items) ? (i) => this.items[i] : (i) => this.items.at(i);
    const rows = [];
    for (let i = view.first; i < view.last; i += 1) {
      const row = this.buildRow(at(i), i);
      row.dataset.row = String(i);
      rows.push(row);
    }
    const below = Math.max(0, view.height - view.offset - (view.last - view.first) * ROW_HEIGHT);
    // A table that fits needs no spacers.
    this.tbody.replaceChildren(...(view.offset > 0 ? [spacer(view.offset)] : []), ...rows, ...(below > 0 ? [spacer(below)] : []));
  }

  // Brings item `index` into view.
  reveal(index) {
    const { bodyTop, viewportHeight } = this.geometry();
    const top = fixedRowScrollTop({
      count: this.items.length, rowHeight: ROW_HEIGHT, viewportHeight, index, scrollTop: Math.max(0, this.scroller.scrollTop - bodyTop),
    });
    this.scroller.scrollTop = bodyTop + top;
    this.draw(true);
  }
}

export function renderTable(tbody, items, buildRow) {
  let body = tables.get(tbody);
  if (!body) {
    body = new VirtualBody(tbody);
    tables.set(tbody, body);
  }
  body.items = items;
  body.buildRow = buildRow;
  body.draw(true);
}

// Scrolls the table to the row of item `index`.
export function revealTableRow(tbody, index) {
  tables.get(tbody)?.reveal(index);
}
