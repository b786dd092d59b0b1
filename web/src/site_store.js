// Restriction sites kept as columns: a 2 Mb sequence has well over a million
// sites, which as one object each would take hundreds of megabytes and
// seconds to build. Sites keep the service's order (by enzyme in list order,
// then by position); one object is made only for a site that is shown.

// The members a store shifted for an edit computes when first read.
const COLUMN_MEMBERS = ['names', 'group', 'start', 'end', 'cutPos', 'count', 'cutsByName', 'visibleCache'];

// A store that `edits` will shift from `base` once any of its members is
// read: a keystroke shifts nothing at once, and the drawings that read the
// sites after it do so when the page is idle, for a run of keystrokes at once.
function pendingStore(base, edits) {
  const store = Object.create(SiteStore.prototype);
  store.pending = { base, edits };
  const materialize = () => {
    let shifted = base;
    for (const { gap, count } of edits) shifted = shifted.shiftedNow(gap, count);
    delete store.pending;
    for (const key of COLUMN_MEMBERS) {
      Object.defineProperty(store, key, { value: shifted[key], writable: true, configurable: true, enumerable: true });
    }
  };
  for (const key of COLUMN_MEMBERS) {
    Object.defineProperty(store, key, { get() { materialize(); return store[key]; }, configurable: true, enumerable: true });
  }
  return store;
}

export class SiteStore {
  // `names[group[i]]` is the enzyme of site i.
  // `cutsByName`, and `shownByDefault` (the indices of the sites of single
  // and double cutters), when the caller knows them, save a pass over the sites.
  constructor({
    names = [], group = new Int32Array(0), start = new Int32Array(0), end = new Int32Array(0), cutPos = new Int32Array(0),
    cutsByName = null, shownByDefault = null,
  } = {}) {
    this.names = names;
    this.group = group;
    this.start = start;
    this.end = end;
    this.cutPos = cutPos;
    this.count = start.length;
    // Sites per enzyme name (the "cuts" of every site of that enzyme).
    this.cutsByName = cutsByName ?? new Map();
    if (shownByDefault) this.visibleCache = { key: '', sites: Array.from(shownByDefault, (i) => this.get(i)) };
    if (cutsByName) return;
    const perGroup = new Int32Array(names.length);
    for (let i = 0; i < this.count; i += 1) perGroup[group[i]] += 1;
    names.forEach((name, g) => this.cutsByName.set(name, (this.cutsByName.get(name) ?? 0) + perGroup[g]));
  }

  static empty() { return new SiteStore(); }

  // As for a list of sites, for code that reads them one by one; each site
  // read this way is made as an object.
  get length() { return this.count; }

  * [Symbol.iterator]() {
    for (let i = 0; i < this.count; i += 1) yield this.hit(i);
  }

  filter(keep) { return [...this].filter(keep); }

  map(change) { return [...this].map(change); }

  some(test) {
    for (const site of this) if (test(site)) return true;
    return false;
  }

  // From the default answer form [{name, start, end, cutPos}].
  static fromHits(hits) {
    const names = [];
    const groupOf = new Map();
    const columns = { group: new Int32Array(hits.length), start: new Int32Array(hits.length), end: new Int32Array(hits.length), cutPos: new Int32Array(hits.length) };
    hits.forEach((hit, i) => {
      if (!groupOf.has(hit.name)) { groupOf.set(hit.name, names.length); names.push(hit.name); }
      columns.group[i] = groupOf.get(hit.name);
      columns.start[i] = hit.start;
      columns.end[i] = hit.end;
      columns.cutPos[i] = hit.cutPos;
    });
    return new SiteStore({ names, ...columns });
  }

  // The columns, for handing to another thread without copying.
  get buffers() { return [this.group.buffer, this.start.buffer, this.end.buffer, this.cutPos.buffer]; }

  // Site i as the service answers it.
  hit(i) {
    return { name: this.names[this.group[i]], start: this.start[i], end: this.end[i], cutPos: this.cutPos[i] };
  }

  // Site i as the map and the table show it: with its index and its enzyme's number of cuts.
  get(i) {
    const name = this.names[this.group[i]];
    return { name, start: this.start[i], end: this.end[i], cutPos: this.cutPos[i], index: i, cuts: this.cutsByName.get(name) };
  }

  cuts(i) { return this.cutsByName.get(this.names[this.group[i]]); }

  toArray() { return [...this]; }

  // The sites to draw one by one: single and double cutters, or the enzymes
  // named in `enzymeFilter`; as objects with their index and number of cuts.
  visible(enzymeFilter = []) {
    const key = enzymeFilter.join('\u0001');
    if (this.visibleCache?.key !== key) this.visibleCache = { key, sites: this.visibleNow(enzymeFilter) };
    return this.visibleCache.sites;
  }

  visibleNow(enzymeFilter) {
    return Array.from(this.visibleIndices(enzymeFilter), (i) => this.get(i));
  }

  visibleIndices(enzymeFilter = []) {
    const wanted = new Set(enzymeFilter.map((name) => name.toLowerCase()));
    const shown = Uint8Array.from(this.names, (name) => Number(wanted.size ? wanted.has(name.toLowerCase()) : this.cutsByName.get(name) <= 2));
    const { group } = this;
    const indices = [];
    for (let i = 0; i < this.count; i += 1) if (shown[group[i]]) indices.push(i);
    return Int32Array.from(indices);
  }

  // Positions shifted for an edit until the service answers for the new
  // sequence (see edit_shift.js), computed when first read.
  shifted(gap, count) {
    return this.pending
      ? pendingStore(this.pending.base, [...this.pending.edits, { gap, count }])
      : pendingStore(this, [{ gap, count }]);
  }

  shiftedNow(gap, count) {
    const { start, end, cutPos, group, names } = this;
    const n = this.count;
    // One pass over every column (a 2 Mb map has close to two million sites),
    // written out rather than through movedPosition and touchesEdit.
    const last = count < 0 ? gap - count : gap;
    const columns = { group: new Int32Array(n), start: new Int32Array(n), end: new Int32Array(n), cutPos: new Int32Array(n) };
    const dropped = new Int32Array(names.length);
    const droppedAt = [];
    let k = 0;
    for (let i = 0; i < n; i += 1) {
      const s = start[i];
      const e = end[i];
      if (s > e || (count < 0 ? e > gap && s <= last : s <= gap && e > gap)) {
        dropped[group[i]] += 1;
        droppedAt.push(i);
        continue;
      }
      const c = cutPos[i];
      columns.group[k] = group[i];
      columns.start[k] = s <= gap ? s : (s <= last ? gap + 1 : s + count);
      columns.end[k] = e <= gap ? e : (e <= last ? gap + 1 : e + count);
      columns.cutPos[k] = c <= gap ? c : (c <= last ? gap + 1 : c + count);
      k += 1;
    }
    if (k < n) for (const key of Object.keys(columns)) columns[key] = columns[key].subarray(0, k);
    const cutsByName = new Map(this.cutsByName);
    names.forEach((name, g) => { if (dropped[g]) cutsByName.set(name, cutsByName.get(name) - dropped[g]); });
    return new SiteStore({ names, ...columns, cutsByName, shownByDefault: this.shownAfter(droppedAt, cutsByName) });
  }

  // The sites shown by default once those at `droppedAt` are gone, from the
  // ones shown now; null when that is not known here (none drawn yet, or an
  // enzyme that now cuts twice or less was not shown before).
  shownAfter(droppedAt, cutsByName) {
    if (this.visibleCache?.key !== '') return null;
    if (this.names.some((name) => cutsByName.get(name) <= 2 && this.cutsByName.get(name) > 2)) return null;
    const gone = new Set(droppedAt);
    const shown = [];
    let before = 0;
    for (const { index } of this.visibleCache.sites) {
      while (before < droppedAt.length && droppedAt[before] < index) before += 1;
      if (!gone.has(index)) shown.push(index - before);
    }
    return shown;
  }

}

const fold = (position, length) => ((position - 1) % length) + 1;

// The compact answer {enzymes: [{name, length, starts, cutPositions}]} for the
// query text as columns, with what the editor does to every analysis answer:
// on a circular map of `length` ACGT bases (the query being longer by the
// bases past the origin) hits that start past the origin are dropped and the
// others folded onto the circle, a site found twice (an enzyme listed twice)
// kept once; then positions are mapped back past the letters other than ACGT
// (`positions[k]` the model position of ACGT letter k + 1, or null for none).
export function compactToColumns(answer, { circular = false, length = Infinity, positions = null } = {}) {
  const enzymes = answer.enzymes ?? [];
  let total = 0;
  for (const enzyme of enzymes) total += enzyme.starts.length;
  const names = [];
  const groupOf = new Map();
  const group = new Int32Array(total);
  const start = new Int32Array(total);
  const end = new Int32Array(total);
  const cutPos = new Int32Array(total);
  const listings = new Map();
  for (const enzyme of enzymes) listings.set(enzyme.name, (listings.get(enzyme.name) ?? 0) + 1);
  const seenByName = new Map();
  const project = (value) => {
    if (!positions) return value;
    return value > positions.length ? positions[positions.length - 1] + 1 : positions[value - 1];
  };
  let n = 0;
  for (const enzyme of enzymes) {
    if (!groupOf.has(enzyme.name)) { groupOf.set(enzyme.name, names.length); names.push(enzyme.name); }
    const g = groupOf.get(enzyme.name);
    // Only an enzyme listed twice can repeat a site: check those alone.
    const repeated = circular && listings.get(enzyme.name) > 1;
    const seen = repeated ? seenByName.get(enzyme.name) : null;
    const seenHere = repeated ? new Set() : null;
    const { starts, cutPositions } = enzyme;
    for (let k = 0; k < starts.length; k += 1) {
      let s = starts[k];
      let e = s + enzyme.length - 1;
      let c = cutPositions[k];
      if (circular) {
        if (s > length) continue;
        e = fold(e, length);
        c = fold(c, length);
        if (repeated) {
          const key = `${s}:${e}`;
          if (seen?.has(key)) continue;
          seenHere.add(key);
        }
      }
      group[n] = g;
      start[n] = project(s);
      end[n] = project(e);
      cutPos[n] = project(c);
      n += 1;
    }
    if (repeated) seenByName.set(enzyme.name, new Set([...(seen ?? []), ...seenHere]));
  }
  return { names, group: group.slice(0, n), start: start.slice(0, n), end: end.slice(0, n), cutPos: cutPos.slice(0, n) };
}
