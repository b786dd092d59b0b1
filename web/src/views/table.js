// How the tables show their rows. Every table of the editor goes through
// this one function, so that a virtualised table can take its place: it gets
// the body, the items in the order shown and how to build the row of one.

export function renderTable(tbody, items, buildRow) {
  tbody.replaceChildren(...items.map((item, index) => buildRow(item, index)));
}
