// Finding things that span the origin of a circular map. The analyses read
// their text as linear, so the editor asks them about the sequence followed by
// the first `overlap` bases of itself, then folds the answers back onto the
// circle and drops what the appended bases found a second time.

export function extendedQuery(text, circular, overlap) {
  if (!circular || text.length < 2) return text;
  const extra = Math.min(overlap, text.length - 1);
  return text + text.slice(0, extra);
}

const fold = (position, length) => ((position - 1) % length) + 1;

// Folds hits found on the extended text back onto a circle of `length` bases.
// A hit that starts in the appended bases is the same as one found in the
// sequence itself and is dropped; one that starts in the sequence and ends in
// the appended bases spans the origin and gets start > end. `positionKeys`
// lists extra position members (such as the cut position) to fold as well;
// `identity` names the members that make two hits the same.
export function foldHits(hits, length, { positionKeys = [], identity = ['name', 'start', 'end', 'strand'] } = {}) {
  const seen = new Set();
  const result = [];
  for (const hit of hits) {
    if (hit.start > length) continue;
    const folded = { ...hit, end: fold(hit.end, length) };
    for (const key of positionKeys) {
      if (typeof hit[key] === 'number') folded[key] = fold(hit[key], length);
    }
    const key = identity.map((name) => folded[name]).join('\u0001');
    if (seen.has(key)) continue;
    seen.add(key);
    result.push(folded);
  }
  return result;
}

// Scanning the doubled text can report, besides an ORF across the origin, the
// shorter ORF that starts at an in-frame ATG inside it and ends at the same
// stop. On the circle only the longer one exists; keep it.
export function dropNestedOrfs(orfs) {
  const best = new Map();
  for (const orf of orfs) {
    const stop = orf.strand === '-' ? `-${orf.start}` : `+${orf.end}`;
    const held = best.get(stop);
    if (!held || orf.length > held.length) best.set(stop, orf);
  }
  const kept = new Set(best.values());
  return orfs.filter((orf) => kept.has(orf));
}

// Maps positions on the ACGT-only text back to model positions (see
// acgtProjection); an origin-spanning hit keeps start > end.
export function projectHits(hits, positions, keys = ['start', 'end']) {
  return hits.map((hit) => {
    const mapped = { ...hit };
    for (const key of keys) {
      const value = hit[key];
      if (typeof value !== 'number') continue;
      // A cut after the last letter sits one past the last mapped position.
      mapped[key] = value > positions.length ? positions[positions.length - 1] + 1 : positions[value - 1];
    }
    return mapped;
  });
}
