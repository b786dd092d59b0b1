// A table of any number of rows in a scrolling box: only the rows in view are
// in the document. Rows are read through `itemAt(i)`, so a million restriction
// sites need no million objects; clicks and buttons are handled for the whole
// table at once.

import { escapeXml } from './draw.js';
import { VirtualList } from './virtual_list.js';

const ROW_HEIGHT = 22;

// columns: [{label, sort?: key for the header's data-sort, className?,
//   text?: (item) => text, html?: (item) => trusted HTML, button?: {label, title?, action(item, i)}}]
export class VirtualTable {
  constructor(viewport, { columns, tableClass = 'list', onRowClick = null, rowTitle = null, onSort = null, rowClass = null }) {
    this.columns = columns;
    this.tableClass = tableClass;
    this.onRowClick = onRowClick;
    this.rowTitle = rowTitle;
    this.rowClass = rowClass;
    this.itemAt = () => null;
    this.sortState = { key: null, ascending: true };
    this.list = new VirtualList(viewport, {
      rowHeight: ROW_HEIGHT,
      renderRows: (first, last) => this.rows(first, last),
      compose: (above, rows, below) => `<table class="${escapeXml(this.tableClass)} virtual"><thead>${this.head()}</thead><tbody>`
        + `<tr class="virtual-spacer" style="height:${above}px"></tr>${rows}<tr class="virtual-spacer" style="height:${below}px"></tr></tbody></table>`,
    });
    viewport.classList.add('virtual-table');
    viewport.addEventListener('click', (event) => {
      const th = event.target.closest('th[data-sort]');
      if (th) { onSort?.(th.dataset.sort); return; }
      const row = event.target.closest('tr[data-index]');
      if (!row) return;
      const index = Number(row.dataset.index);
      const item = this.itemAt(index);
      const action = event.target.closest('button[data-column]');
      if (action) {
        event.stopPropagation();
        this.columns[Number(action.dataset.column)].button.action(item, index);
        return;
      }
      this.onRowClick?.(item, index);
    });
  }

  get count() { return this.list.count; }

  // Shows `count` rows, row i being itemAt(i); keeps the scroll position.
  setItems(count, itemAt) {
    this.itemAt = itemAt;
    this.list.setRows(count);
  }

  // Which column the rows are sorted by, shown in the header.
  setSortState(key, ascending) {
    this.sortState = { key, ascending };
    this.list.refresh();
  }

  refresh() { this.list.refresh(); }

  scrollToIndex(index) { this.list.scrollToRow(index); }

  head() {
    const { key, ascending } = this.sortState;
    return `<tr>${this.columns.map((column) => {
      if (!column.sort) return `<th>${escapeXml(column.label)}</th>`;
      const order = column.sort === key ? (ascending ? 'ascending' : 'descending') : '';
      return `<th data-sort="${escapeXml(column.sort)}" data-order="${order}">${escapeXml(column.label)}</th>`;
    }).join('')}</tr>`;
  }

  rows(first, last) {
    let out = '';
    for (let i = first; i < last; i += 1) {
      const item = this.itemAt(i);
      const cells = this.columns.map((column, c) => {
        const className = column.className ? ` class="${escapeXml(column.className)}"` : '';
        if (column.button) {
          const title = column.button.title ? ` title="${escapeXml(column.button.title)}"` : '';
          return `<td${className}><button type="button" data-column="${c}"${title}>${escapeXml(column.button.label)}</button></td>`;
        }
        const content = column.html ? column.html(item, i) : escapeXml(column.text(item, i) ?? '');
        return `<td${className}>${content}</td>`;
      }).join('');
      const title = this.rowTitle ? ` title="${escapeXml(this.rowTitle(item) ?? '')}"` : '';
      const extra = this.rowClass ? ` ${escapeXml(this.rowClass(item, i) ?? '')}` : '';
      out += `<tr class="clickable${extra}" data-index="${i}"${title}>${cells}</tr>`;
    }
    return out;
  }
}
