// Draws the plasmid map as SVG text. Every drawn item carries data-kind and
// data-index so that the page can show details on hover and select on click.

import { circularDensity, linearDensity } from './dense_tracks.js';
import { boundedLanes, densityBins, maxOf, stretchBins } from './density.js';
import {
  angleAt, arcArrowPath, formatPosition, layoutCircularLabels, layoutLinearLabels,
  polar, scaleStep, scaleTicks, stretchAngles, LABEL_HEIGHT,
} from './geometry.js';
import { featurePieces, featureSegments } from './feature_model.js';
import { wholeWindow } from './linear_window.js';
import { tailStretch } from './primer-sites.js';
import { spanLength } from './sequence.js';
import { TRACKS } from './tracks/index.js';
import { visibleSites } from './tracks/sites.js';

export { visibleSites };

export function escapeXml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
  })[c]);
}

const fmt = (value) => (Math.round(value * 100) / 100).toString();

// One label per cut position: isoschizomers and neighbours that cut at the
// same place would otherwise stack up labels that say the same thing.
export function siteLabels(sites) {
  const groups = new Map();
  for (const site of sites) {
    if (!groups.has(site.cutPos)) groups.set(site.cutPos, []);
    groups.get(site.cutPos).push(site);
  }
  return [...groups.entries()].map(([cutPos, group]) => {
    const names = [...new Set(group.map((site) => site.name))];
    const shown = names.slice(0, 2).join(', ') + (names.length > 2 ? ` +${names.length - 2}` : '');
    return { text: `${shown} (${cutPos})`, cutPos, index: group[0].index, unique: group.some((site) => site.cuts === 1) };
  });
}

// How much of a track is drawn item by item: beyond these the items are
// counted in a density band, which stays legible at any number.
const MAX_ARC_LANES = 6;
const MAX_FEATURE_LANES = 10;
const MAX_DRAWN_ITEMS = 2000;
const MAX_CUT_LINES = 300;
const DENSITY_BAND = 12;
const CIRCULAR_BINS = 240;
const LINEAR_BINS = 250;

// Lanes for at most `maxLanes` rows of items; the rest (all of them past
// MAX_DRAWN_ITEMS) go to the density band. Items keep their true positions.
function laneLayout(items, length, circular, maxLanes) {
  if (items.length > MAX_DRAWN_ITEMS) {
    return { lanes: new Int32Array(items.length).fill(-1), laneCount: 0, overflow: items };
  }
  const { lanes, laneCount } = boundedLanes(items, length, circular, maxLanes);
  return { lanes, laneCount, overflow: items.filter((_, i) => lanes[i] < 0) };
}

// A label of the selected item is placed first of all.
const isSelected = (item, selection) => Boolean(selection) && item.start === selection.start && item.end === selection.end;

// Every track that is switched on, as lists of items that carry their index.
// Analysis items are given per track id in `view.analyses`.
function trackItems(view) {
  const toggles = view.tracks ?? {};
  const shown = (id) => toggles[id] !== false;
  const indexed = (list) => list.map((item, index) => ({ ...item, index }));
  const analyses = (view.trackList ?? TRACKS).map((track) => {
    const list = shown(track.id) ? view.analyses?.[track.id] ?? [] : [];
    return { track, items: track.visible ? track.visible(list, view) : indexed(list) };
  });
  return {
    // A source feature covers the whole record: the table lists it, the map leaves it out.
    features: shown('features') ? indexed(view.plasmid.features).filter((feature) => feature.type !== 'source') : [],
    cuts: analyses.filter(({ track }) => track.map.style === 'cuts'),
    outer: analyses.filter(({ track }) => track.map.style === 'arcs' && track.map.side === 'outer'),
    inner: analyses.filter(({ track }) => track.map.style === 'arcs' && track.map.side !== 'outer'),
  };
}

function itemAttrs(kind, item, title) {
  return `data-kind="${kind}" data-index="${item.index}"><title>${escapeXml(title)}</title`;
}

function describeFeature(item, length) {
  if (item.segments?.length > 1) {
    const bases = featurePieces(item, length).reduce((sum, piece) => sum + piece.end - piece.start + 1, 0);
    const parts = item.segments.map((segment) => `${segment.start}..${segment.end}`).join(', ');
    return `${item.name} (${item.type ?? 'feature'}) ${parts} ${item.strand}, ${item.segments.length} segments, ${bases} bp`;
  }
  const span = spanLength(item.start, item.end, length);
  return `${item.name} (${item.type ?? 'feature'}) ${item.start}..${item.end} ${item.strand}, ${span} bp`;
}

// The drawn pieces of a feature (its segments, one across the origin cut in
// two there) with the one that carries the arrow head: the last in reading
// direction, which for a feature on the reverse strand is the leftmost.
function featureDrawing(item, length) {
  const pieces = featurePieces(item, length);
  const oneStrand = pieces.every((piece) => piece.strand === pieces[0].strand);
  const headAt = oneStrand && pieces[0].strand === '-' ? 0 : pieces.length - 1;
  return pieces.map((piece, index) => ({ ...piece, head: index === headAt ? piece.strand : null }));
}

// The gaps between consecutive segments (introns), from the end of one to the
// start of the next, each as [after, before] positions.
function segmentGaps(item, length) {
  const segments = featureSegments(item);
  return segments.slice(1).map((segment, index) => [segments[index].end, segment.start])
    .filter(([after, before]) => before !== after + 1 && !(before === 1 && after === length));
}

const ARC_LANE = 7;
const ARC_WIDTH = 5;
const TRACK_GAP = 4;

// The lanes of arc tracks stacked one after another from `first`, away from
// the backbone in `direction` (+1 or -1): where each begins, where its
// density band lies (when it has one) and where the stack ends.
function stackArcTracks(tracks, length, circular, first, direction) {
  let edge = first;
  const stacked = tracks.map(({ track, items }, k) => {
    if (k > 0) edge += direction * TRACK_GAP;
    const { lanes, laneCount, overflow } = laneLayout(items, length, circular, MAX_ARC_LANES);
    const base = edge;
    edge += direction * laneCount * ARC_LANE;
    let band = null;
    if (overflow.length) {
      band = direction > 0 ? [edge, edge + DENSITY_BAND] : [edge - DENSITY_BAND, edge];
      edge += direction * (DENSITY_BAND + 2);
    }
    return { track, items, lanes, base, overflow, band };
  });
  return { stacked, edge };
}

const trackNoun = (track) => track.map.noun ?? track.label.replace(/s$/, '');

const arcItem = (track, item) => ({ ...item, color: track.map.color });

// A primer's 5' tail is part of the primer but not of the template: it is
// drawn as a thin line that hangs off the annealed arc, just clear of it.
const TAIL_GAP = 0.6;
const TAIL_WIDTH = 1.4;
function tailTitle(track, item, length) {
  return `${track.describe(item, length)}, 5' tail ${item.tail}`;
}
const arcLabel = (track, item) => (track.map.label ? track.map.label(item) : null);

export function drawMap(view) {
  const length = view.plasmid.sequence.length;
  if (length === 0) {
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 200" class="map empty">'
      + '<text x="300" y="100" text-anchor="middle">Open or paste a sequence to see its map</text></svg>';
  }
  return view.shape === 'linear' ? drawLinear(view) : drawCircular(view);
}

function drawCircular(view) {
  const { plasmid } = view;
  const length = plasmid.sequence.length;
  const items = trackItems(view);
  const cx = 0;
  const cy = 0;
  const backbone = 190;
  const laneWidth = 13;
  const out = [];

  // Features sit outside the backbone on "+" and inside on "-", in lanes.
  const plus = items.features.filter((f) => f.strand !== '-');
  const minus = items.features.filter((f) => f.strand === '-');
  const plusLayout = laneLayout(plus, length, true, MAX_FEATURE_LANES);
  const minusLayout = laneLayout(minus, length, true, MAX_FEATURE_LANES);
  const plusLanes = plusLayout.lanes;
  const minusLanes = minusLayout.lanes;
  const plusBand = plusLayout.overflow.length ? DENSITY_BAND + 2 : 0;
  const minusBand = minusLayout.overflow.length ? DENSITY_BAND + 2 : 0;
  const outerFeatureRadius = backbone + 6 + plusLayout.laneCount * (laneWidth + 2) + plusBand;
  // Restriction sites past counting are a density band outside the features.
  const denseCuts = items.cuts.some(({ items: cuts }) => cuts.length > MAX_CUT_LINES);
  const cutBand = denseCuts ? DENSITY_BAND + 4 : 0;
  // Arc tracks outside the "+" features, then inside the "-" features.
  const outer = stackArcTracks(items.outer, length, true, outerFeatureRadius + 4 + cutBand, 1);
  const labelRadius = Math.max(outer.edge, backbone + 14) + 26;
  // Inside the backbone the scale comes first, then the "-" strand lanes.
  const minusStart = backbone - 26;
  const innerFeatureRadius = minusStart - minusLayout.laneCount * (laneWidth + 2) - minusBand;
  const inner = stackArcTracks(items.inner, length, true, innerFeatureRadius - 6, -1);
  const innermost = inner.stacked.at(-1)?.base ?? innerFeatureRadius - 6;

  const labels = [];
  const circularTail = (track, item, edge, direction) => {
    const tail = tailStretch(item, length);
    if (!tail) return;
    const [from, to] = stretchAngles(tail.start, tail.end, length);
    const radii = direction > 0 ? [edge, edge + TAIL_WIDTH] : [edge - TAIL_WIDTH, edge];
    out.push(`<path class="primer-tail" d="${arcArrowPath(cx, cy, radii[0], radii[1], from, to, null)}" ${itemAttrs(track.id, item, tailTitle(track, item, length))}></path>`);
  };
  const feature = (kind, item, title, innerRadius, outerRadius, strand, priority, labelText) => {
    if (isSelected(item, view.selection)) priority = -1;
    const [from, to] = stretchAngles(item.start, item.end, length);
    const path = arcArrowPath(cx, cy, innerRadius, outerRadius, from, to, strand);
    const fill = item.color ?? '#999';
    out.push(`<path class="${kind}" d="${path}" fill="${escapeXml(fill)}" ${itemAttrs(kind, item, title)}></path>`);
    if (labelText) {
      labels.push({ text: labelText, angle: (from + to) / 2, priority, kind, index: item.index, fromRadius: outerRadius });
    }
  };

  out.push(`<circle class="backbone" cx="${cx}" cy="${cy}" r="${backbone}"></circle>`);
  out.push(`<circle class="backbone inner" cx="${cx}" cy="${cy}" r="${backbone - 3}"></circle>`);
  const { ticks } = scaleTicks(length);
  for (const position of ticks) {
    const angle = angleAt(position, length);
    const [x1, y1] = polar(cx, cy, backbone - 3, angle);
    const [x2, y2] = polar(cx, cy, backbone - 9, angle);
    const [tx, ty] = polar(cx, cy, backbone - 18, angle);
    out.push(`<line class="tick" x1="${fmt(x1)}" y1="${fmt(y1)}" x2="${fmt(x2)}" y2="${fmt(y2)}"></line>`);
    if (items.features.length < 200) {
      out.push(`<text class="tick-label" x="${fmt(tx)}" y="${fmt(ty + 3)}" text-anchor="middle">${formatPosition(position)}</text>`);
    }
  }

  out.push(selectionLayer({ outer: labelRadius - 20, inner: innermost - 10 }, view));

  // A feature of several segments is drawn as its segments joined by thin
  // lines along the middle of its lane.
  const segmentedFeature = (item, innerRadius, outerRadius) => {
    const title = describeFeature(item, length);
    const middle = (innerRadius + outerRadius) / 2;
    for (const [after, before] of segmentGaps(item, length)) {
      const from = stretchAngles(after, after, length)[1];
      const to = stretchAngles(before, before, length)[0];
      const turn = (((to - from) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI);
      const clockwise = turn <= Math.PI ? 1 : 0;
      const [x1, y1] = polar(cx, cy, middle, from);
      const [x2, y2] = polar(cx, cy, middle, to);
      out.push(`<path class="feature-join" d="M${fmt(x1)} ${fmt(y1)} A${fmt(middle)} ${fmt(middle)} 0 0 ${clockwise} ${fmt(x2)} ${fmt(y2)}"></path>`);
    }
    const pieces = featureDrawing(item, length);
    let longest = null;
    for (const piece of pieces) {
      const [from, to] = stretchAngles(piece.start, piece.end, length);
      const path = arcArrowPath(cx, cy, innerRadius, outerRadius, from, to, piece.head);
      out.push(`<path class="features" d="${path}" fill="${escapeXml(item.color ?? '#999')}" ${itemAttrs('features', item, title)}></path>`);
      if (!longest || to - from > longest[1] - longest[0]) longest = [from, to];
    }
    labels.push({ text: item.name, angle: (longest[0] + longest[1]) / 2, priority: 0, kind: 'features', index: item.index, fromRadius: outerRadius });
  };
  const drawFeature = (item, innerRadius, outerRadius, strand) => {
    if (item.segments?.length > 1 || item.start > item.end) segmentedFeature(item, innerRadius, outerRadius);
    else feature('features', item, describeFeature(item, length), innerRadius, outerRadius, strand, 0, item.name);
  };
  plus.forEach((item, i) => {
    if (plusLanes[i] < 0) return;
    const laneInner = backbone + 6 + plusLanes[i] * (laneWidth + 2);
    drawFeature(item, laneInner, laneInner + laneWidth, '+');
  });
  minus.forEach((item, i) => {
    if (minusLanes[i] < 0) return;
    const laneOuter = minusStart - minusLanes[i] * (laneWidth + 2);
    drawFeature(item, laneOuter - laneWidth, laneOuter, '-');
  });
  const band = (list, kind, noun, inner, outer, color) => {
    if (list.length) out.push(circularDensity(stretchBins(list, length, CIRCULAR_BINS), { kind, noun, length, cx, cy, inner, outer, color }));
  };
  const plusBandInner = backbone + 6 + plusLayout.laneCount * (laneWidth + 2);
  band(plusLayout.overflow, 'features', 'feature', plusBandInner, plusBandInner + DENSITY_BAND, '#6e7781');
  const minusBandOuter = minusStart - minusLayout.laneCount * (laneWidth + 2);
  band(minusLayout.overflow, 'features', 'feature', minusBandOuter - DENSITY_BAND, minusBandOuter, '#6e7781');
  for (const { track, overflow, band: range } of [...outer.stacked, ...inner.stacked]) {
    if (overflow.length) band(overflow, track.id, trackNoun(track), range[0], range[1], track.map.color ?? '#6e7781');
  }
  for (const { track, items: list, lanes, base } of outer.stacked) {
    list.forEach((item, i) => {
      if (lanes[i] < 0) return;
      const laneInner = base + lanes[i] * ARC_LANE;
      feature(track.id, arcItem(track, item), track.describe(item, length), laneInner, laneInner + ARC_WIDTH,
        item.strand, track.map.labelPriority, arcLabel(track, item));
      circularTail(track, item, laneInner + ARC_WIDTH + TAIL_GAP, 1);
    });
  }
  for (const { track, items: list, lanes, base } of inner.stacked) {
    list.forEach((item, i) => {
      if (lanes[i] < 0) return;
      const laneOuter = base - lanes[i] * ARC_LANE;
      feature(track.id, arcItem(track, item), track.describe(item, length), laneOuter - ARC_WIDTH, laneOuter,
        item.strand, track.map.labelPriority, arcLabel(track, item));
      circularTail(track, item, laneOuter - ARC_WIDTH - TAIL_GAP, -1);
    });
  }
  for (const { track, items: cuts } of items.cuts) {
    const dense = cuts.length > MAX_CUT_LINES;
    if (dense) {
      const bins = densityBins(cuts.length, (i) => cuts[i].cutPos, CIRCULAR_BINS, 1, length);
      out.push(circularDensity(bins, { kind: track.id, noun: 'site', length, cx, cy, inner: outerFeatureRadius + 2, outer: outerFeatureRadius + 2 + DENSITY_BAND, color: '#cf222e' }));
    }
    // Only enzymes that cut once are drawn one by one in a dense track.
    const drawn = dense ? cuts.filter((site) => site.cuts === 1 || isSelected(site, view.selection)) : cuts;
    for (const site of drawn) {
      const angle = angleAt(site.cutPos, length);
      const [x1, y1] = polar(cx, cy, backbone - 3, angle);
      const [x2, y2] = polar(cx, cy, outerFeatureRadius + 2 + cutBand, angle);
      out.push(`<line class="${track.id}" x1="${fmt(x1)}" y1="${fmt(y1)}" x2="${fmt(x2)}" y2="${fmt(y2)}" ${itemAttrs(track.id, site, track.describe(site, length))}></line>`);
    }
    for (const label of siteLabels(drawn)) {
      const priority = track.map.labelPriority + (label.unique ? 0 : 0.5);
      labels.push({ ...label, angle: angleAt(label.cutPos, length), priority, kind: track.id, fromRadius: outerFeatureRadius + 2 + cutBand });
    }
  }

  const placed = layoutCircularLabels(labels, cx, cy, labelRadius, { room: labelRadius + 40 });
  for (const label of placed) {
    const [ex, ey] = [label.x + (label.anchor === 'start' ? -3 : 3), label.y];
    out.push(`<polyline class="leader" points="${fmt(label.fromX)},${fmt(label.fromY)} ${fmt(ex)},${fmt(ey)}"></polyline>`);
    out.push(`<text class="label ${label.kind}" data-kind="${label.kind}" data-index="${label.index}" x="${fmt(label.x)}" y="${fmt(label.y + 4)}" text-anchor="${label.anchor}">${escapeXml(label.text)}</text>`);
  }

  out.push(`<text class="title" x="${cx}" y="${cy - 4}" text-anchor="middle">${escapeXml(plasmid.name)}</text>`);
  out.push(`<text class="subtitle" x="${cx}" y="${cy + 16}" text-anchor="middle">${length.toLocaleString('en-US')} bp</text>`);

  // The drawing's extent: the outermost ring and every placed label.
  const ring = labelRadius - 10;
  let [minX, maxX, minY, maxY] = [-ring, ring, -ring, ring];
  for (const label of placed) {
    minX = Math.min(minX, label.anchor === 'end' ? label.x - label.width : label.x);
    maxX = Math.max(maxX, label.anchor === 'start' ? label.x + label.width : label.x);
    minY = Math.min(minY, label.y - LABEL_HEIGHT);
    maxY = Math.max(maxY, label.y + LABEL_HEIGHT);
  }
  const pad = 8;
  return `<svg xmlns="http://www.w3.org/2000/svg" class="map circular" data-length="${length}" data-radius="${backbone}"`
    + ` viewBox="${fmt(minX - pad)} ${fmt(minY - pad)} ${fmt(maxX - minX + 2 * pad)} ${fmt(maxY - minY + 2 * pad)}">${out.join('')}</svg>`;
}

// The selection (or search hit) is drawn in a group of its own whose data
// attributes keep where it goes, so that a change of the selection alone
// redraws only the group (selectionMarkup).
function selectionLayer(place, view) {
  const attributes = Object.entries(place).map(([key, value]) => ` data-${key}="${value}"`).join('');
  return `<g class="selection-layer"${attributes}>${selectionMarkup(place, view)}</g>`;
}

// The selection's drawing for a place {outer, inner} on the circular map or
// {top, height} on the linear one.
export function selectionMarkup(place, view) {
  const { selection } = view;
  if (!selection) return '';
  const length = view.plasmid.sequence.length;
  if (place.outer !== undefined) {
    const [from, to] = stretchAngles(selection.start, selection.end, length);
    return `<path class="selection" d="${arcArrowPath(0, 0, Math.max(place.inner, 10), place.outer, from, to, null)}"></path>`;
  }
  const window = view.window ?? wholeWindow(length);
  const x = (position) => linearX(position, length, window);
  return windowPieces(selection, length, window).map(([s, e]) => {
    const x1 = x(s);
    const x2 = x(e + 1);
    return `<rect class="selection" x="${fmt(x1)}" y="${fmt(place.top)}" width="${fmt(Math.max(1, x2 - x1))}" height="${fmt(place.height)}"></rect>`;
  }).join('');
}

// Whether the map draws anything differently for `selection`: the label of
// an item with exactly its stretch comes first, and a site so selected is
// drawn in a track that shows only a band.
export function selectionMatters(view, selection) {
  if (!selection) return false;
  const items = trackItems(view);
  const lists = [items.features, ...[...items.cuts, ...items.outer, ...items.inner].map(({ items: list }) => list)];
  return lists.some((list) => list.some((item) => isSelected(item, selection)));
}

// A stretch across the origin as its two pieces, each cut to the window.
function windowPieces(item, length, window) {
  return (item.start <= item.end ? [[item.start, item.end]] : [[item.start, length], [1, item.end]])
    .map(([s, e]) => [Math.max(s, window.from), Math.min(e, window.to)]).filter(([s, e]) => s <= e);
}

const LINEAR_WIDTH = 1000;
const LINEAR_MARGIN = 30;
// Below this many bases in view the bases themselves are drawn on the axis.
const LETTERS_UP_TO = 120;

// The x of the start of base `position` on a linear map showing `window`
// ({from, to}; the whole map when not given).
export function linearX(position, length, window = wholeWindow(length)) {
  const span = window.to - window.from + 1;
  return LINEAR_MARGIN + ((position - window.from) / span) * (LINEAR_WIDTH - 2 * LINEAR_MARGIN);
}

// The base under `x` on a linear map showing `window`.
export function linearPosition(x, length, window = wholeWindow(length)) {
  const span = window.to - window.from + 1;
  const position = Math.floor(((x - LINEAR_MARGIN) / (LINEAR_WIDTH - 2 * LINEAR_MARGIN)) * span) + window.from;
  return Math.min(window.to, Math.max(window.from, position));
}

function linearArrow(x1, x2, y, height, strand) {
  const head = Math.min(8, (x2 - x1) * 0.45);
  const top = y - height / 2;
  const bottom = y + height / 2;
  if (strand === '-') {
    return `M${fmt(x1)} ${fmt(y)} L${fmt(x1 + head)} ${fmt(top)} L${fmt(x2)} ${fmt(top)} L${fmt(x2)} ${fmt(bottom)} L${fmt(x1 + head)} ${fmt(bottom)} Z`;
  }
  if (strand === '+') {
    return `M${fmt(x1)} ${fmt(top)} L${fmt(x2 - head)} ${fmt(top)} L${fmt(x2)} ${fmt(y)} L${fmt(x2 - head)} ${fmt(bottom)} L${fmt(x1)} ${fmt(bottom)} Z`;
  }
  return `M${fmt(x1)} ${fmt(top)} H${fmt(x2)} V${fmt(bottom)} H${fmt(x1)} Z`;
}

// The ticks of a window: multiples of a round step within it.
function windowTicks(window) {
  const step = scaleStep(window.to - window.from + 1);
  const ticks = [];
  for (let p = Math.ceil(window.from / step) * step; p <= window.to; p += step) ticks.push(p);
  return ticks;
}

function drawLinear(view) {
  const { plasmid } = view;
  const length = plasmid.sequence.length;
  const window = view.window ?? wholeWindow(length);
  const x = (position) => linearX(position, length, window);
  const all = trackItems(view);
  const pieces = (item) => windowPieces(item, length, window);
  const inWindow = (item) => pieces(item).length > 0;
  const whole = window.from <= 1 && window.to >= length;
  const keep = (list) => (whole ? list : list.filter(inWindow));
  const items = {
    features: keep(all.features),
    cuts: all.cuts.map((entry) => ({ ...entry, items: whole ? entry.items : entry.items.filter((site) => site.cutPos >= window.from && site.cutPos <= window.to + 1) })),
    outer: all.outer.map((entry) => ({ ...entry, items: keep(entry.items) })),
    inner: all.inner.map((entry) => ({ ...entry, items: keep(entry.items) })),
  };
  const out = [];
  const labels = [];
  const axis = 0;
  const laneHeight = 14;
  // Zoomed in to a few dozen bases, the bases are written under the axis.
  const showBases = window.to - window.from + 1 <= LETTERS_UP_TO;
  const minusAxis = axis + (showBases ? 12 : 0);
  const add = (kind, item, title, y, height, strand, priority, labelText) => {
    const parts = pieces(item);
    if (isSelected(item, view.selection)) priority = -1;
    parts.forEach(([start, end], piece) => {
      const x1 = x(start);
      const x2 = Math.max(x1 + 1, x(end + 1));
      // Of the two pieces of a wrapped stretch only the one it reads towards gets the head.
      const head = parts.length === 1 || (strand === '+' && piece === 1) || (strand === '-' && piece === 0);
      out.push(`<path class="${kind}" d="${linearArrow(x1, x2, y, height, head ? strand : null)}" fill="${escapeXml(item.color ?? '#999')}" ${itemAttrs(kind, item, title)}></path>`);
      if (labelText && piece === 0) labels.push({ text: labelText, x: (x1 + x2) / 2, priority, kind, index: item.index, anchorY: y - height / 2 });
    });
  };
  const band = (list, kind, noun, top, color) => {
    if (!list.length) return;
    const middles = stretchBins(list, length, LINEAR_BINS, window.from, window.to);
    out.push(linearDensity(middles, { kind, noun, first: window.from, last: window.to, x, bottom: top + DENSITY_BAND, height: DENSITY_BAND, color }));
  };
  // A feature of several segments: its segments joined by thin lines.
  const addFeature = (item, y) => {
    if (!(item.segments?.length > 1)) return add('features', item, describeFeature(item, length), y, laneHeight, item.strand, 0, item.name);
    const title = describeFeature(item, length);
    // Joins and segments are cut to the window; a segment cut short has no head there.
    const clamp = (position) => Math.min(window.to + 1, Math.max(window.from, position));
    for (const [after, before] of segmentGaps(item, length)) {
      const [x1, x2] = [x(clamp(Math.min(after + 1, before))), x(clamp(Math.max(after + 1, before)))];
      if (x2 > x1) out.push(`<line class="feature-join" x1="${fmt(x1)}" y1="${fmt(y)}" x2="${fmt(x2)}" y2="${fmt(y)}"></line>`);
    }
    const pieces = featureDrawing(item, length).map((piece) => {
      const start = Math.max(piece.start, window.from);
      const end = Math.min(piece.end, window.to);
      const cut = (piece.head === '+' && end < piece.end) || (piece.head === '-' && start > piece.start);
      return { start, end, head: cut ? null : piece.head };
    }).filter((piece) => piece.start <= piece.end);
    pieces.forEach((piece) => {
      const x1 = x(piece.start);
      const x2 = Math.max(x1 + 1, x(piece.end + 1));
      out.push(`<path class="features" d="${linearArrow(x1, x2, y, laneHeight, piece.head)}" fill="${escapeXml(item.color ?? '#999')}" ${itemAttrs('features', item, title)}></path>`);
    });
    if (!pieces.length) return undefined;
    const widest = pieces.reduce((best, piece) => (piece.end - piece.start > best.end - best.start ? piece : best));
    labels.push({ text: item.name, x: (x(widest.start) + x(widest.end + 1)) / 2, priority: 0, kind: 'features', index: item.index, anchorY: y - laneHeight / 2 });
    return undefined;
  };
  const plus = items.features.filter((f) => f.strand !== '-');
  const minus = items.features.filter((f) => f.strand === '-');
  const plusLayout = laneLayout(plus, length, false, MAX_FEATURE_LANES);
  const minusLayout = laneLayout(minus, length, false, MAX_FEATURE_LANES);
  plus.forEach((item, i) => {
    if (plusLayout.lanes[i] >= 0) addFeature(item, axis - 14 - plusLayout.lanes[i] * (laneHeight + 3));
  });
  minus.forEach((item, i) => {
    if (minusLayout.lanes[i] >= 0) addFeature(item, minusAxis + 14 + minusLayout.lanes[i] * (laneHeight + 3));
  });
  let plusTop = axis - 14 - plusLayout.laneCount * (laneHeight + 3);
  let minusBottom = minusAxis + 14 + minusLayout.laneCount * (laneHeight + 3);
  if (plusLayout.overflow.length) {
    plusTop -= DENSITY_BAND + 2;
    band(plusLayout.overflow, 'features', 'feature', plusTop, '#6e7781');
  }
  if (minusLayout.overflow.length) {
    band(minusLayout.overflow, 'features', 'feature', minusBottom - 6, '#6e7781');
    minusBottom += DENSITY_BAND + 2;
  }
  // Restriction sites past counting are a density band above the features.
  const denseCuts = items.cuts.some(({ items: cuts }) => cuts.length > MAX_CUT_LINES);
  const cutTop = plusTop - (denseCuts ? DENSITY_BAND + 4 : 0);
  // Outer arc tracks above the "+" features, inner ones below the "-" features.
  const above = stackArcTracks(items.outer, length, false, cutTop - TRACK_GAP, -1);
  const below = stackArcTracks(items.inner, length, false, minusBottom + TRACK_GAP, 1);
  const linearTail = (track, item, y) => {
    const tail = tailStretch(item, length);
    if (!tail) return;
    for (const [start, end] of pieces(tail)) {
      const x1 = x(start);
      const x2 = Math.max(x1 + 1, x(end + 1));
      out.push(`<path class="primer-tail" d="${linearArrow(x1, x2, y, TAIL_WIDTH, null)}" ${itemAttrs(track.id, item, tailTitle(track, item, length))}></path>`);
    }
  };
  const addArcs = ({ track, items: list, lanes, base, overflow, band: range }, direction) => {
    list.forEach((item, i) => {
      if (lanes[i] < 0) return;
      const y = base + direction * lanes[i] * ARC_LANE;
      add(track.id, arcItem(track, item), track.describe(item, length), y, ARC_WIDTH,
        item.strand, track.map.labelPriority, arcLabel(track, item));
      linearTail(track, item, y + direction * (ARC_WIDTH / 2 + TAIL_GAP + TAIL_WIDTH / 2));
    });
    if (overflow.length) band(overflow, track.id, trackNoun(track), range[0] - ARC_WIDTH / 2, track.map.color ?? '#6e7781');
  };
  for (const layer of above.stacked) addArcs(layer, -1);
  for (const layer of below.stacked) addArcs(layer, 1);
  const primerTop = above.edge;
  const bottom = below.edge + TRACK_GAP + 24;

  out.push(`<line class="backbone" x1="${fmt(x(window.from))}" y1="${axis}" x2="${fmt(x(window.to + 1))}" y2="${axis}"></line>`);
  const ticks = whole ? [1, ...scaleTicks(length).ticks] : windowTicks(window);
  for (const position of ticks) {
    const tx = fmt(x(position));
    out.push(`<line class="tick" x1="${tx}" y1="${axis - 3}" x2="${tx}" y2="${axis + 4}"></line>`);
    out.push(`<text class="tick-label" x="${tx}" y="${bottom - 10}" text-anchor="middle">${formatPosition(position)}</text>`);
  }
  if (showBases) {
    const bases = plasmid.sequence.slice(window.from - 1, window.to);
    for (let i = 0; i < bases.length; i += 1) {
      out.push(`<text class="base" x="${fmt((x(window.from + i) + x(window.from + i + 1)) / 2)}" y="${axis + 14}" text-anchor="middle">${escapeXml(bases[i])}</text>`);
    }
  }
  for (const { track, items: cuts } of items.cuts) {
    const dense = cuts.length > MAX_CUT_LINES;
    if (dense) {
      const bins = densityBins(cuts.length, (i) => cuts[i].cutPos, LINEAR_BINS, window.from, window.to);
      out.push(linearDensity(bins, { kind: track.id, noun: 'site', first: window.from, last: window.to, x, bottom: plusTop - 2, height: DENSITY_BAND, color: '#cf222e' }));
    }
    const drawn = dense ? cuts.filter((site) => site.cuts === 1 || isSelected(site, view.selection)) : cuts;
    for (const site of drawn) {
      const cx = fmt(x(site.cutPos));
      out.push(`<line class="${track.id}" x1="${cx}" y1="${axis - 6}" x2="${cx}" y2="${fmt(primerTop)}" ${itemAttrs(track.id, site, track.describe(site, length))}></line>`);
    }
    for (const label of siteLabels(drawn)) {
      const priority = track.map.labelPriority + (label.unique ? 0 : 0.5);
      labels.push({ ...label, x: x(label.cutPos), priority, kind: track.id, anchorY: primerTop });
    }
  }
  out.push(selectionLayer({ top: primerTop - 4, height: bottom - primerTop - 20 }, view));
  const placed = layoutLinearLabels(labels);
  const rows = maxOf(placed.map((label) => label.row + 1), 0);
  const labelBase = primerTop - 10;
  for (const label of placed) {
    const y = labelBase - label.row * (LABEL_HEIGHT + 2);
    out.push(`<line class="leader" x1="${fmt(label.x)}" y1="${fmt(label.anchorY)}" x2="${fmt(label.x)}" y2="${fmt(y + 3)}"></line>`);
    out.push(`<text class="label ${label.kind}" data-kind="${label.kind}" data-index="${label.index}" x="${fmt(label.x)}" y="${fmt(y)}" text-anchor="middle">${escapeXml(label.text)}</text>`);
  }
  const top = labelBase - rows * (LABEL_HEIGHT + 2) - 30;
  const shown = whole ? '' : `, showing ${window.from.toLocaleString('en-US')}..${window.to.toLocaleString('en-US')}`;
  out.push(`<text class="title" x="${LINEAR_MARGIN}" y="${fmt(top + 16)}">${escapeXml(plasmid.name)} (${length.toLocaleString('en-US')} bp, ${plasmid.topology}${shown})</text>`);
  // Labels near the ends may reach past the axis: the drawing widens to hold them.
  const left = Math.min(0, ...placed.map((label) => label.left - 4));
  const right = Math.max(LINEAR_WIDTH, ...placed.map((label) => label.left + label.width + 4));
  return `<svg xmlns="http://www.w3.org/2000/svg" class="map linear" data-length="${length}" data-from="${window.from}" data-to="${window.to}"`
    + ` viewBox="${fmt(left)} ${fmt(top)} ${fmt(right - left)} ${fmt(bottom - top)}">${out.join('')}</svg>`;
}
