// A PCR product (an answer of POST /api/pcr) as a plasmid of its own: the
// product's sequence, both primers as primer_bind features, and the template's
// features that lie on the amplified stretch, moved (and, for a product read on
// the reverse strand, turned) into product coordinates. Features cut by the
// primers' ends keep the part that was amplified.

const PRIMER_COLOR = '#444444';

// Intervals of distances from the product's first template base (0-based,
// inclusive) covered by start..end of a template of `length` bases.
function distanceIntervals(start, end, productStart, length, circular) {
  const first = start - productStart;
  const size = start <= end ? end - start + 1 : length - start + 1 + end;
  if (!circular) return [[first, first + size - 1]];
  const from = ((first % length) + length) % length;
  // A stretch that runs past the circle's end appears again one length earlier.
  return [[from, from + size - 1], [from - length, from - length + size - 1]];
}

// The part of a template stretch within the product, in product coordinates.
function mapStretch(stretch, product, length, circular) {
  const span = product.template_last - product.template_first + 1;
  for (const [low, high] of distanceIntervals(stretch.start, stretch.end, product.start, length, circular)) {
    const from = Math.max(low, 0);
    const to = Math.min(high, span - 1);
    if (from > to) continue;
    const clipped = from !== low || to !== high;
    if (product.strand === '-') {
      return { start: product.template_last - to, end: product.template_last - from, strand: stretch.strand === '-' ? '+' : '-', clipped };
    }
    return { start: product.template_first + from, end: product.template_first + to, strand: stretch.strand === '-' ? '-' : '+', clipped };
  }
  return null;
}

export function carryFeature(feature, product, length, circular) {
  const segments = feature.segments?.length ? feature.segments : null;
  if (!segments) {
    const placed = mapStretch(feature, product, length, circular);
    if (!placed) return null;
    const { clipped, ...where } = placed;
    return { ...feature, ...where };
  }
  const placed = segments
    .map((segment) => {
      const mapped = mapStretch({ ...segment, strand: segment.strand ?? feature.strand }, product, length, circular);
      if (!mapped) return null;
      const { clipped, ...where } = mapped;
      const kept = { ...segment, start: where.start, end: where.end };
      if (segment.strand) kept.strand = where.strand;
      return { kept, strand: where.strand };
    })
    .filter(Boolean);
  if (!placed.length) return null;
  if (product.strand === '-') placed.reverse();
  const kept = placed.map((entry) => entry.kept);
  return {
    ...feature,
    start: kept[0].start,
    end: kept[kept.length - 1].end,
    strand: product.strand === '-' ? (feature.strand === '-' ? '+' : '-') : feature.strand,
    segments: kept,
  };
}

// `template`: {name, sequence, topology, features}; `names`: {forward, reverse}.
export function productPlasmid(template, product, names = {}) {
  const circular = template.topology !== 'linear';
  const length = template.sequence.length;
  const primerFeatures = product.primers.map((primer) => ({
    name: names[primer.primer] || `${primer.primer} primer`,
    type: 'primer_bind',
    start: primer.start,
    end: primer.end,
    strand: primer.strand,
    color: PRIMER_COLOR,
  }));
  const carried = (template.features ?? [])
    .map((feature) => carryFeature(feature, product, length, circular))
    .filter(Boolean);
  return {
    name: `${template.name || 'Untitled'} PCR ${product.start}-${product.end}`,
    description: `PCR product of ${names.forward || 'forward'} and ${names.reverse || 'reverse'} on ${template.name || 'the template'}, ${product.length} bp`,
    sequence: product.sequence,
    topology: 'linear',
    features: [...primerFeatures, ...carried],
  };
}
