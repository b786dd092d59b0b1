// Primer binding sites for the map and the sequence view: the sites of
// POST /api/pcr and the pairs of POST /api/primers/design as primer-match
// items, each with the tail it carries beyond its annealed part.

const SITE_COLOR = '#444';

const reversed = (text) => [...text].reverse().join('');

// One site of a PCR answer; `primers`: {forward, reverse} with name and sequence.
export function pcrSiteItem(site, primers) {
  const primer = primers[site.primer];
  return {
    name: primer.name || `${site.primer} primer`,
    start: site.start,
    end: site.end,
    strand: site.strand,
    color: SITE_COLOR,
    isPcrPrimerMatch: true,
    primer: primer.sequence,
    tail: primer.sequence.slice(0, site.tail_length),
  };
}

// Both primers of a designed pair; they anneal whole, so they have no tail.
export function designedPairItems(pair, names) {
  return [
    { ...pair.left, name: names[0], strand: '+' },
    { ...pair.right, name: names[1], strand: '-' },
  ].map((primer) => ({
    name: primer.name,
    start: primer.start,
    end: primer.end,
    strand: primer.strand,
    color: SITE_COLOR,
    isPcrPrimerMatch: true,
    primer: primer.sequence,
    tail: '',
  }));
}

// Where a site's tail hangs, as template positions it would cover (1-based,
// across the origin when start > end): before the annealed part of a "+"
// site, after that of a "-" site. Null without a tail.
export function tailStretch(item, length) {
  const size = item.tail?.length ?? 0;
  if (!size) return null;
  const wrap = (position) => ((((position - 1) % length) + length) % length) + 1;
  if (item.strand === '-') return { start: wrap(item.end + 1), end: wrap(item.end + size) };
  return { start: wrap(item.start - size), end: wrap(item.start - 1) };
}

// The primer as it lies along its strand in the sequence view, left to right:
// a "+" primer reads 5'->3' over the forward strand with its tail to the left;
// a "-" primer reads 3'->5' under the reverse strand with its tail to the right.
// `first` is the template position under its leftmost letter.
export function siteLetters(item) {
  const annealed = item.primer.slice(item.tail.length);
  if (item.strand === '-') return { first: item.start, annealed: reversed(annealed), tail: reversed(item.tail), tailFirst: false };
  return { first: item.start - item.tail.length, annealed, tail: item.tail, tailFirst: true };
}
