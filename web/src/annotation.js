// Keeping detected features clean: a detection hit that the map already has
// (same span and strand within a few bases, under whatever name) is not added
// again, and where several library entries hit one span only the best is
// added, with the others named as alternatives in its details.

import { spanLength } from './sequence.js';

export const SAME_SPAN_TOLERANCE = 5;

// Distance between two positions, round the circle when there is one.
function distance(a, b, length, circular) {
  const straight = Math.abs(a - b);
  return circular ? Math.min(straight, length - straight) : straight;
}

export function sameSpan(a, b, { length, circular, tolerance = SAME_SPAN_TOLERANCE }) {
  return (a.strand ?? '+') === (b.strand ?? '+')
    && distance(a.start, b.start, length, circular) <= tolerance
    && distance(a.end, b.end, length, circular) <= tolerance;
}

const percent = (identity) => `${(Number(identity ?? 1) * 100).toFixed(1)}%`;

// Identity first, then the longer hit.
function better(a, b, length) {
  const identity = Number(b.identity ?? 1) - Number(a.identity ?? 1);
  if (identity !== 0) return identity;
  return spanLength(b.start, b.end, length) - spanLength(a.start, a.end, length);
}

// The features to add for `found` detection hits on a map holding `existing`
// features, and how many hits were left out as already on the map.
export function newDetectedFeatures(existing, found, { length, circular }) {
  const options = { length, circular };
  const groups = [];
  for (const hit of found) {
    const group = groups.find((g) => sameSpan(g[0], hit, options));
    if (group) group.push(hit); else groups.push([hit]);
  }
  const fresh = [];
  let known = 0;
  for (const group of groups) {
    const ranked = [...group].sort((a, b) => better(a, b, length));
    const [best, ...others] = ranked;
    if (existing.some((feature) => ranked.some((hit) => sameSpan(feature, hit, options)))) {
      known += 1;
      continue;
    }
    const alternatives = others.filter((hit) => hit.name !== best.name);
    const feature = { ...best };
    if (alternatives.length) {
      const named = alternatives.map((hit) => `${hit.name} (${percent(hit.identity)})`).join(', ');
      feature.alternatives = alternatives.map(({ name, identity, start, end }) => ({ name, identity, start, end }));
      feature.qualifiers = [...(best.qualifiers ?? []), ['note', `also matches ${named}`]];
      feature.description = [best.description, `also matches ${named}`].filter(Boolean).join('; ');
    }
    fresh.push(feature);
  }
  return { fresh, known };
}
