// Choosing enzymes: names typed with completion, sets of the current map
// (unique, double and non-cutters, cutters inside or outside the selection),
// recognition length, supplier and Type IIS, and named sets kept in the
// browser's storage.

export const SET_STORAGE_KEY = 'tavrel.enzymeSets';

// The sets the chooser offers, in menu order.
export const ENZYME_SETS = [
  { id: 'unique', label: 'unique cutters' },
  { id: 'double', label: 'double cutters' },
  { id: 'unique-double', label: 'unique and double cutters' },
  { id: 'noncutters', label: 'non-cutters' },
  { id: 'inside', label: 'cutters inside the selection' },
  { id: 'outside', label: 'cutters only outside the selection' },
  { id: 'type-iis', label: 'Type IIS (Golden Gate)' },
  { id: 'all', label: 'all enzymes' },
];

export const RECOGNITION_LENGTHS = [
  { id: '', label: 'any site length' },
  { id: '4', label: '4 bases' },
  { id: '5', label: '5 bases' },
  { id: '6', label: '6 bases' },
  { id: '7+', label: '7 bases or more' },
];

// The bases a site specifies: N stands for any base and does not count.
export function recognitionLength(site) {
  return String(site ?? '').replace(/N/gi, '').length;
}

function lengthMatches(site, wanted) {
  if (!wanted) return true;
  const length = recognitionLength(site);
  return wanted === '7+' ? length >= 7 : length === Number(wanted);
}

// Cut counts per enzyme name from the site finder's hits (one per cut). A
// SiteStore has them already; a list is counted.
export function cutCounts(sites) {
  if (sites.cutsByName) return sites.cutsByName;
  const counts = new Map();
  for (const site of sites) counts.set(site.name, (counts.get(site.name) ?? 0) + 1);
  return counts;
}

function insideRange(position, range) {
  return range.start <= range.end
    ? position >= range.start && position <= range.end
    : position >= range.start || position <= range.end;
}

// The enzymes with a cut in `range`; a SiteStore is read through its columns,
// without making an object per site (2 Mb has well over a million sites).
function cuttersInside(sites, range) {
  if (!sites.cutsByName) return new Set(sites.filter((site) => insideRange(site.cutPos, range)).map((site) => site.name));
  const { names, group, cutPos, count } = sites;
  const inside = new Set();
  for (let i = 0; i < count; i += 1) if (insideRange(cutPos[i], range)) inside.add(names[group[i]]);
  return inside;
}

// The enzymes of `catalogue` in a set, filtered by recognition length and
// supplier, in catalogue order. `sites` are the map's site hits; `range` the
// selection (needed for the inside and outside sets).
export function chooseEnzymes(catalogue, sites, { set = 'all', length = '', supplier = '', range = null } = {}) {
  const counts = cutCounts(sites);
  let inside = null;
  if (set === 'inside' || set === 'outside') {
    if (!range) throw new RangeError('Select a stretch of the map first');
    inside = cuttersInside(sites, range);
  }
  const inSet = (enzyme) => {
    const cuts = counts.get(enzyme.name) ?? 0;
    switch (set) {
      case 'unique': return cuts === 1;
      case 'double': return cuts === 2;
      case 'unique-double': return cuts === 1 || cuts === 2;
      case 'noncutters': return cuts === 0;
      case 'inside': return inside.has(enzyme.name);
      case 'outside': return cuts > 0 && !inside.has(enzyme.name);
      case 'type-iis': return Boolean(enzyme.typeIIS);
      default: return true;
    }
  };
  return catalogue
    .filter((enzyme) => inSet(enzyme) && lengthMatches(enzyme.site, length)
      && (!supplier || (enzyme.suppliers ?? []).includes(supplier)))
    .map((enzyme) => enzyme.name);
}

// Every supplier named in the catalogue, sorted.
export function supplierNames(catalogue) {
  return [...new Set(catalogue.flatMap((enzyme) => enzyme.suppliers ?? []))].sort((a, b) => a.localeCompare(b));
}

// Typed names to catalogue names. Case does not matter ("ecori" is EcoRI);
// names the catalogue lacks are returned apart, with a close name to suggest.
export function parseEnzymeNames(text, catalogue) {
  const byLower = new Map(catalogue.map((enzyme) => [enzyme.name.toLowerCase(), enzyme.name]));
  const names = [];
  const unknown = [];
  for (const word of String(text ?? '').split(/[\s,;]+/).filter(Boolean)) {
    const name = byLower.get(word.toLowerCase());
    if (name) {
      if (!names.includes(name)) names.push(name);
    } else if (!unknown.includes(word)) {
      unknown.push(word);
    }
  }
  return { names, unknown };
}

// The closest catalogue name to a typo (at most two edits away), or null.
export function closestName(word, catalogue) {
  const target = word.toLowerCase();
  let best = null;
  let bestDistance = 3;
  for (const { name } of catalogue) {
    const distance = editDistance(target, name.toLowerCase(), bestDistance);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

// Levenshtein distance, given up (returning `limit`) once it reaches `limit`.
function editDistance(a, b, limit) {
  if (Math.abs(a.length - b.length) >= limit) return limit;
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const current = [i];
    let rowBest = i;
    for (let j = 1; j <= b.length; j += 1) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
      rowBest = Math.min(rowBest, current[j]);
    }
    if (rowBest >= limit) return limit;
    previous = current;
  }
  return Math.min(limit, previous[b.length]);
}

// The message for names that are not in the enzyme list, or ''.
export function unknownNamesMessage(unknown, catalogue) {
  if (!unknown.length) return '';
  const parts = unknown.map((word) => {
    const close = closestName(word, catalogue);
    return close ? `${word} (did you mean ${close}?)` : word;
  });
  return `Not in the enzyme list: ${parts.join(', ')}`;
}

// Named sets in the browser's storage: {name: [enzyme names]}.
export function loadNamedSets(storage = globalThis.localStorage) {
  try {
    const parsed = JSON.parse(storage?.getItem(SET_STORAGE_KEY) ?? '{}');
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed)
      .filter(([, names]) => Array.isArray(names))
      .map(([name, names]) => [name, names.filter((n) => typeof n === 'string')]));
  } catch {
    return {};
  }
}

export function saveNamedSet(name, enzymes, storage = globalThis.localStorage) {
  const label = String(name ?? '').trim();
  if (!label) throw new RangeError('Give the set a name');
  const sets = loadNamedSets(storage);
  sets[label] = [...enzymes];
  storage.setItem(SET_STORAGE_KEY, JSON.stringify(sets));
  return sets;
}

export function deleteNamedSet(name, storage = globalThis.localStorage) {
  const sets = loadNamedSets(storage);
  delete sets[name];
  storage.setItem(SET_STORAGE_KEY, JSON.stringify(sets));
  return sets;
}
