// Restriction sites kept as columns: a 2 Mb sequence has well over a million
// sites, which as one object each would take hundreds of megabytes and
// seconds to build. Sites keep the service's order (by enzyme in list order,
// then by position); one object is made only for a site that is shown.

export class SiteStore {
  // `names[group[i]]` is the enzyme of site i.
  constructor({ names = [], group = new Int32Array(0), start = new Int32Array(0), end = new Int32Array(0), cutPos = new Int32Array(0) } = {}) {
    this.names = names;
    this.group = group;
    this.start = start;
    this.end = end;
    this.cutPos = cutPos;
    this.count = start.length;
    // Sites per enzyme name (the "cuts" of every site of that enzyme).
    this.cutsByName = new Map();
    const perGroup = new Int32Array(names.length);
    for (let i = 0; i < this.count; i += 1) perGroup[group[i]] += 1;
    names.forEach((name, g) => this.cutsByName.set(name, (this.cutsByName.get(name) ?? 0) + perGroup[g]));
  }

  static empty() { return new SiteStore(); }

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

  get(i) {
    const name = this.names[this.group[i]];
    return { name, start: this.start[i], end: this.end[i], cutPos: this.cutPos[i], index: i, cuts: this.cutsByName.get(name) };
  }

  cuts(i) { return this.cutsByName.get(this.names[this.group[i]]); }

  toArray() {
    const sites = new Array(this.count);
    for (let i = 0; i < this.count; i += 1) {
      const { name, start, end, cutPos } = this.get(i);
      sites[i] = { name, start, end, cutPos };
    }
    return sites;
  }

  // The sites to draw one by one: single and double cutters, or the enzymes
  // named in `enzymeFilter`; as objects with their index and number of cuts.
  visible(enzymeFilter = []) {
    const key = enzymeFilter.join('\u0001');
    if (this.visibleCache?.key !== key) this.visibleCache = { key, sites: this.visibleNow(enzymeFilter) };
    return this.visibleCache.sites;
  }

  visibleNow(enzymeFilter) {
    const wanted = new Set(enzymeFilter.map((name) => name.toLowerCase()));
    const shownGroups = this.names.map((name) => (wanted.size ? wanted.has(name.toLowerCase()) : this.cutsByName.get(name) <= 2));
    const sites = [];
    for (let i = 0; i < this.count; i += 1) if (shownGroups[this.group[i]]) sites.push(this.get(i));
    return sites;
  }

  // Positions shifted for an edit until the service answers for the new
  // sequence: `count` bases inserted at gap `gap` (negative count: removed
  // from the bases after it). Sites that touch the edited stretch are dropped.
  shifted(gap, count) {
    const keep = [];
    const firstTouched = gap + 1;
    const lastTouched = count < 0 ? gap - count : gap;
    for (let i = 0; i < this.count; i += 1) {
      const touches = count < 0
        ? this.end[i] >= firstTouched && this.start[i] <= lastTouched
        : this.start[i] <= gap && this.end[i] > gap;
      if (!touches && this.start[i] <= this.end[i]) keep.push(i);
    }
    const pick = (column, shift) => Int32Array.from(keep, (i) => (column[i] > gap ? column[i] + shift : column[i]));
    return new SiteStore({
      names: this.names,
      group: Int32Array.from(keep, (i) => this.group[i]),
      start: pick(this.start, count),
      end: pick(this.end, count),
      // A cut right after the gap stays with the base it precedes.
      cutPos: Int32Array.from(keep, (i) => (this.cutPos[i] > gap ? this.cutPos[i] + count : this.cutPos[i])),
    });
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
