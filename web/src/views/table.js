// How the tables show their rows. Every table of the editor goes through
// this one function: it gets the body, the items in the order shown (an
// array, or {length, at(i)} for a list too long to hold as objects) and how
// to build the row of one. Only the rows within the table's scrolling box
// (and a few beyond) are built; spacer rows above and below keep the scroll
// bar's length.

import { fixedRowWindow } from '../virtual_list.js';

const ROW_HEIGHT = 22;
const OVERSCAN = 10;
const tables = new WeakMap();

// Tables waiting for the next frame: all are measured first, then drawn, so
// that the page is laid out once for all of them.
const waiting = new Set();
let frame = 0;
function flush() {
  frame = 0;
  const bodies = [...waiting];
  waiting.clear();
  const changed = bodies.filter((body) => body.measure());
  for (const body of changed) body.draw(false);
}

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
    // Where the body lies in its scrolling box and how far that is scrolled,
    // kept from the scroll and resize events and measured again after each
    // draw: reading them while drawing would make the browser lay out the
    // page once per table after every change.
    this.geometry = { bodyTop: 0, viewportHeight: 0, scrollTop: 0 };
    this.scroller.addEventListener('scroll', () => this.schedule(), { passive: true });
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => this.schedule()).observe(this.scroller);
  }

  // False for a table out of sight (another tab), which needs no layout.
  measure() {
    if (this.table.closest('[hidden]')) return false;
    const bodyTop = this.tbody.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top + this.scroller.scrollTop;
    const geometry = { bodyTop, viewportHeight: this.scroller.clientHeight, scrollTop: this.scroller.scrollTop };
    const changed = Object.keys(geometry).some((key) => Math.abs(geometry[key] - this.geometry[key]) > 0.5);
    this.geometry = geometry;
    return changed;
  }

  // On the next frame: measure, and draw again if the rows in view changed.
  schedule() {
    waiting.add(this);
    if (!frame) frame = requestAnimationFrame(flush);
  }

  draw(force) {
    const count = this.items.length;
    const { bodyTop, viewportHeight, scrollTop } = this.geometry;
    const view = fixedRowWindow({ count, rowHeight: ROW_HEIGHT, scrollTop: Math.max(0, scrollTop - bodyTop), viewportHeight: viewportHeight || 400, overscan: OVERSCAN });
    if (!force && this.shown && this.shown.first === view.first && this.shown.last === view.last) return;
    this.shown = view;
    // How many rows the table holds, of which only those in view are built.
    this.table.dataset.rows = String(count);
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
  body.schedule();
}

