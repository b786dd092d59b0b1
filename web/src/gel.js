// An agarose gel of virtual digests: a size ladder, the uncut molecule and
// one lane per digest. Bands run by the usual log-size migration within the
// range that the agarose percentage resolves, and shine by their mass.

import { escapeXml } from './draw.js';

// Band sizes (bp) of the two common ladders, with the ng per band in a 0.5 µg
// load; the brighter reference bands carry more mass.
export const LADDERS = {
  '1kb': {
    label: '1 kb ladder',
    bands: [[10000, 30], [8000, 30], [6000, 70], [5000, 30], [4000, 30], [3500, 30], [3000, 70], [2500, 25],
      [2000, 25], [1500, 25], [1000, 60], [750, 25], [500, 25], [250, 25]],
  },
  '100bp': {
    label: '100 bp ladder',
    bands: [[1517, 45], [1200, 35], [1000, 95], [900, 27], [800, 24], [700, 21], [600, 18], [517, 97],
      [500, 97], [400, 38], [300, 29], [200, 25], [100, 48]],
  },
};

// The sizes (bp) that each agarose percentage separates well, largest first.
export const AGAROSE_RANGES = {
  0.5: [30000, 1000],
  0.7: [12000, 800],
  1: [10000, 500],
  1.2: [7000, 400],
  1.5: [3000, 200],
  2: [2000, 50],
};

export const LANE_LOAD_NG = 500;
// An uncut circle runs mostly supercoiled, ahead of its length, with some
// nicked open circle behind it.
const SUPERCOILED_FACTOR = 0.7;
const OPEN_CIRCLE_FACTOR = 1.6;
const OPEN_CIRCLE_SHARE = 0.2;

// How far a band of `size` bp runs, from 0 (the well) to 1 (the front):
// linear in log size across the resolved range, squeezed together outside it.
export function migration(size, agarose = 1) {
  const [largest, smallest] = AGAROSE_RANGES[agarose] ?? AGAROSE_RANGES[1];
  const span = Math.log10(largest) - Math.log10(smallest);
  const raw = (Math.log10(largest) - Math.log10(Math.max(1, size))) / span;
  const squeeze = (x) => (x < 0 ? -0.06 * Math.tanh(-x / 0.06) : x > 1 ? 1 + 0.06 * Math.tanh((x - 1) / 0.06) : x);
  return 0.06 + 0.88 * squeeze(raw);
}

// Band brightness (0-1) from its mass in ng; a faint band stays visible.
export function brightness(ng) {
  return Math.max(0.08, Math.min(1, (ng / 60) ** 0.6));
}

// The lane of an uncut molecule of `length` bp.
export function uncutLane(length, circular) {
  const whole = { start: 1, end: length, length, left: null, right: null };
  if (!circular) return { label: 'uncut', bands: [{ ...whole, size: length, ng: LANE_LOAD_NG, note: 'uncut, linear' }] };
  return {
    label: 'uncut',
    bands: [
      { ...whole, size: length * SUPERCOILED_FACTOR, ng: LANE_LOAD_NG * (1 - OPEN_CIRCLE_SHARE), note: 'uncut, supercoiled' },
      { ...whole, size: length * OPEN_CIRCLE_FACTOR, ng: LANE_LOAD_NG * OPEN_CIRCLE_SHARE, note: 'uncut, nicked open circle' },
    ],
  };
}

// The lane of a digest: each fragment gets its share of the load by length,
// as the fragments of one molecule are equimolar.
export function digestLane(label, fragments, length) {
  return {
    label,
    bands: fragments.map((fragment) => ({ ...fragment, size: fragment.length, ng: (LANE_LOAD_NG * fragment.length) / length })),
  };
}

export function ladderLane(id) {
  const ladder = LADDERS[id] ?? LADDERS['1kb'];
  return {
    label: ladder.label,
    ladder: true,
    bands: ladder.bands.map(([size, ng]) => ({ size, length: size, ng })),
  };
}

function bandTitle(band, lane) {
  if (lane.ladder) return `${lane.label}: ${band.size.toLocaleString('en-US')} bp`;
  if (band.note) return `${band.note}: ${band.length.toLocaleString('en-US')} bp (runs near ${Math.round(band.size).toLocaleString('en-US')} bp)`;
  const end = (name) => name ?? 'end';
  return `${lane.label}: ${band.length.toLocaleString('en-US')} bp, ${band.start}..${band.end} (${end(band.left)} – ${end(band.right)})`;
}

const fmt = (value) => (Math.round(value * 10) / 10).toString();

// The gel as SVG text. Every sample band carries data-lane, data-band,
// data-start and data-end so that the page can select its fragment.
export function drawGel({ lanes, agarose = 1, title = '' }) {
  const laneWidth = 64;
  const gap = 16;
  const left = 62;
  const top = 54;
  const runLength = 420;
  const width = left + lanes.length * (laneWidth + gap) + gap;
  const height = top + runLength + 20;
  const out = [];
  out.push(`<rect class="gel-background" x="0" y="0" width="${width}" height="${height}" fill="#16181d"></rect>`);
  if (title) out.push(`<text class="gel-title" x="${gap}" y="18" fill="#e6edf3" font-size="13">${escapeXml(title)}</text>`);
  out.push(`<text class="gel-note" x="${width - gap}" y="18" fill="#8b949e" font-size="11" text-anchor="end">${escapeXml(`${agarose}% agarose`)}</text>`);
  lanes.forEach((lane, laneIndex) => {
    const x = left + gap + laneIndex * (laneWidth + gap);
    out.push(`<text class="lane-label" x="${fmt(x + laneWidth / 2)}" y="38" fill="#c9d1d9" font-size="10" text-anchor="middle">${escapeXml(lane.label)}</text>`);
    out.push(`<rect class="well" x="${x}" y="${top - 6}" width="${laneWidth}" height="5" fill="none" stroke="#484f58"></rect>`);
    lane.bands.forEach((band, bandIndex) => {
      const y = top + migration(band.size, agarose) * runLength;
      const attrs = lane.ladder
        ? `data-ladder="true" data-size="${band.size}"`
        : `data-lane="${laneIndex}" data-band="${bandIndex}" data-size="${band.length}" data-start="${band.start}" data-end="${band.end}"`;
      out.push(`<rect class="band${lane.ladder ? ' ladder' : ''}" x="${x + 3}" y="${fmt(y - 2.5)}" width="${laneWidth - 6}" height="5" rx="1.5"`
        + ` fill="#f0f6fc" fill-opacity="${brightness(band.ng).toFixed(3)}" ${attrs}><title>${escapeXml(bandTitle(band, lane))}</title></rect>`);
      if (lane.ladder) {
        out.push(`<text class="ladder-size" x="${x - 4}" y="${fmt(y + 3)}" fill="#8b949e" font-size="9" text-anchor="end">${band.size >= 1000 ? `${band.size / 1000} kb` : `${band.size}`}</text>`);
      }
    });
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" class="gel" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}"`
    + ` font-family="system-ui, 'DejaVu Sans', sans-serif">${out.join('')}</svg>`;
}
