// Draws the plasmid map as SVG text. Every drawn item carries data-kind and
// data-index so that the page can show details on hover and select on click.

import {
  angleAt, arcArrowPath, assignLanes, formatPosition, layoutCircularLabels, layoutLinearLabels,
  polar, scaleTicks, stretchAngles, LABEL_HEIGHT,
} from './geometry.js';
import { featurePieces, featureSegments } from './feature_model.js';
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
    return { text: `${shown} (${cutPos})`, cutPos, index: group[0].index };
  });
}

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
// the backbone in `direction` (+1 or -1): where each begins and where the
// stack ends.
function stackArcTracks(tracks, length, circular, first, direction) {
  let edge = first;
  const stacked = tracks.map(({ track, items }, k) => {
    if (k > 0) edge += direction * TRACK_GAP;
    const lanes = assignLanes(items, length, circular);
    const base = edge;
    edge += direction * (Math.max(-1, ...lanes) + 1) * ARC_LANE;
    return { track, items, lanes, base };
  });
  return { stacked, edge };
}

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
  const plusLanes = assignLanes(plus, length, true);
  const minusLanes = assignLanes(minus, length, true);
  const outerFeatureRadius = backbone + 6 + (Math.max(-1, ...plusLanes) + 1) * (laneWidth + 2);
  // Arc tracks outside the "+" features, then inside the "-" features.
  const outer = stackArcTracks(items.outer, length, true, outerFeatureRadius + 4, 1);
  const labelRadius = Math.max(outer.edge, backbone + 14) + 26;
  // Inside the backbone the scale comes first, then the "-" strand lanes.
  const minusStart = backbone - 26;
  const innerFeatureRadius = minusStart - (Math.max(-1, ...minusLanes) + 1) * (laneWidth + 2);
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

  if (view.selection) drawCircularSelection(out, view.selection, length, cx, cy, labelRadius - 20, innermost - 10);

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
    const laneInner = backbone + 6 + plusLanes[i] * (laneWidth + 2);
    drawFeature(item, laneInner, laneInner + laneWidth, '+');
  });
  minus.forEach((item, i) => {
    const laneOuter = minusStart - minusLanes[i] * (laneWidth + 2);
    drawFeature(item, laneOuter - laneWidth, laneOuter, '-');
  });
  for (const { track, items: list, lanes, base } of outer.stacked) {
    list.forEach((item, i) => {
      const laneInner = base + lanes[i] * ARC_LANE;
      feature(track.id, arcItem(track, item), track.describe(item, length), laneInner, laneInner + ARC_WIDTH,
        item.strand, track.map.labelPriority, arcLabel(track, item));
      circularTail(track, item, laneInner + ARC_WIDTH + TAIL_GAP, 1);
    });
  }
  for (const { track, items: list, lanes, base } of inner.stacked) {
    list.forEach((item, i) => {
      const laneOuter = base - lanes[i] * ARC_LANE;
      feature(track.id, arcItem(track, item), track.describe(item, length), laneOuter - ARC_WIDTH, laneOuter,
        item.strand, track.map.labelPriority, arcLabel(track, item));
      circularTail(track, item, laneOuter - ARC_WIDTH - TAIL_GAP, -1);
    });
  }
  for (const { track, items: cuts } of items.cuts) {
    for (const site of cuts) {
      const angle = angleAt(site.cutPos, length);
      const [x1, y1] = polar(cx, cy, backbone - 3, angle);
      const [x2, y2] = polar(cx, cy, outerFeatureRadius + 2, angle);
      out.push(`<line class="${track.id}" x1="${fmt(x1)}" y1="${fmt(y1)}" x2="${fmt(x2)}" y2="${fmt(y2)}" ${itemAttrs(track.id, site, track.describe(site, length))}></line>`);
    }
    for (const label of siteLabels(cuts)) {
      labels.push({ ...label, angle: angleAt(label.cutPos, length), priority: track.map.labelPriority, kind: track.id, fromRadius: outerFeatureRadius + 2 });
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

function drawCircularSelection(out, selection, length, cx, cy, outer, inner) {
  const [from, to] = stretchAngles(selection.start, selection.end, length);
  const path = arcArrowPath(cx, cy, Math.max(inner, 10), outer, from, to, null);
  out.push(`<path class="selection" d="${path}"></path>`);
}

const LINEAR_WIDTH = 1000;
const LINEAR_MARGIN = 30;

export function linearX(position, length) {
  return LINEAR_MARGIN + ((position - 1) / length) * (LINEAR_WIDTH - 2 * LINEAR_MARGIN);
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

function drawLinear(view) {
  const { plasmid } = view;
  const length = plasmid.sequence.length;
  const items = trackItems(view);
  const out = [];
  const labels = [];
  // A stretch across the origin is drawn as its two pieces.
  const pieces = (item) => (item.start <= item.end ? [[item.start, item.end]] : [[item.start, length], [1, item.end]]);
  const axis = 0;
  const laneHeight = 14;
  const add = (kind, item, title, y, height, strand, priority, labelText) => {
    const parts = pieces(item);
    parts.forEach(([start, end], piece) => {
      const x1 = linearX(start, length);
      const x2 = Math.max(x1 + 1, linearX(end + 1, length));
      // Of the two pieces of a wrapped stretch only the one it reads towards gets the head.
      const head = parts.length === 1 || (strand === '+' && piece === 1) || (strand === '-' && piece === 0);
      out.push(`<path class="${kind}" d="${linearArrow(x1, x2, y, height, head ? strand : null)}" fill="${escapeXml(item.color ?? '#999')}" ${itemAttrs(kind, item, title)}></path>`);
      if (labelText && piece === 0) labels.push({ text: labelText, x: (x1 + x2) / 2, priority, kind, index: item.index, anchorY: y - height / 2 });
    });
  };
  // A feature of several segments: its segments joined by thin lines.
  const addFeature = (item, y) => {
    if (!(item.segments?.length > 1)) return add('features', item, describeFeature(item, length), y, laneHeight, item.strand, 0, item.name);
    const title = describeFeature(item, length);
    for (const [after, before] of segmentGaps(item, length)) {
      const [x1, x2] = [linearX(Math.min(after + 1, before), length), linearX(Math.max(after + 1, before), length)];
      out.push(`<line class="feature-join" x1="${fmt(x1)}" y1="${fmt(y)}" x2="${fmt(x2)}" y2="${fmt(y)}"></line>`);
    }
    const pieces = featureDrawing(item, length);
    pieces.forEach((piece) => {
      const x1 = linearX(piece.start, length);
      const x2 = Math.max(x1 + 1, linearX(piece.end + 1, length));
      out.push(`<path class="features" d="${linearArrow(x1, x2, y, laneHeight, piece.head)}" fill="${escapeXml(item.color ?? '#999')}" ${itemAttrs('features', item, title)}></path>`);
    });
    const widest = pieces.reduce((best, piece) => (piece.end - piece.start > best.end - best.start ? piece : best));
    labels.push({ text: item.name, x: (linearX(widest.start, length) + linearX(widest.end + 1, length)) / 2, priority: 0, kind: 'features', index: item.index, anchorY: y - laneHeight / 2 });
    return undefined;
  };
  const plus = items.features.filter((f) => f.strand !== '-');
  const minus = items.features.filter((f) => f.strand === '-');
  const plusLanes = assignLanes(plus, length, false);
  const minusLanes = assignLanes(minus, length, false);
  plus.forEach((item, i) => addFeature(item, axis - 14 - plusLanes[i] * (laneHeight + 3)));
  minus.forEach((item, i) => addFeature(item, axis + 14 + minusLanes[i] * (laneHeight + 3)));
  const plusTop = axis - 14 - (Math.max(-1, ...plusLanes) + 1) * (laneHeight + 3);
  const minusBottom = axis + 14 + (Math.max(-1, ...minusLanes) + 1) * (laneHeight + 3);
  // Outer arc tracks above the "+" features, inner ones below the "-" features.
  const above = stackArcTracks(items.outer, length, false, plusTop - TRACK_GAP, -1);
  const below = stackArcTracks(items.inner, length, false, minusBottom + TRACK_GAP, 1);
  const linearTail = (track, item, y) => {
    const tail = tailStretch(item, length);
    if (!tail) return;
    for (const [start, end] of pieces(tail)) {
      const x1 = linearX(start, length);
      const x2 = Math.max(x1 + 1, linearX(end + 1, length));
      out.push(`<path class="primer-tail" d="${linearArrow(x1, x2, y, TAIL_WIDTH, null)}" ${itemAttrs(track.id, item, tailTitle(track, item, length))}></path>`);
    }
  };
  const addArcs = ({ track, items: list, lanes, base }, direction) => list.forEach((item, i) => {
    const y = base + direction * lanes[i] * ARC_LANE;
    add(track.id, arcItem(track, item), track.describe(item, length), y, ARC_WIDTH,
      item.strand, track.map.labelPriority, arcLabel(track, item));
    linearTail(track, item, y + direction * (ARC_WIDTH / 2 + TAIL_GAP + TAIL_WIDTH / 2));
  });
  for (const layer of above.stacked) addArcs(layer, -1);
  for (const layer of below.stacked) addArcs(layer, 1);
  const primerTop = above.edge;
  const bottom = below.edge + TRACK_GAP + 24;

  out.push(`<line class="backbone" x1="${linearX(1, length)}" y1="${axis}" x2="${fmt(linearX(length + 1, length))}" y2="${axis}"></line>`);
  const { ticks } = scaleTicks(length);
  for (const position of [1, ...ticks]) {
    const x = fmt(linearX(position, length));
    out.push(`<line class="tick" x1="${x}" y1="${axis - 3}" x2="${x}" y2="${axis + 4}"></line>`);
    out.push(`<text class="tick-label" x="${x}" y="${bottom - 10}" text-anchor="middle">${formatPosition(position)}</text>`);
  }
  for (const { track, items: cuts } of items.cuts) {
    for (const site of cuts) {
      const x = fmt(linearX(site.cutPos, length));
      out.push(`<line class="${track.id}" x1="${x}" y1="${axis - 6}" x2="${x}" y2="${fmt(primerTop)}" ${itemAttrs(track.id, site, track.describe(site, length))}></line>`);
    }
    for (const label of siteLabels(cuts)) {
      labels.push({ ...label, x: linearX(label.cutPos, length), priority: track.map.labelPriority, kind: track.id, anchorY: primerTop });
    }
  }
  if (view.selection) {
    const { start, end } = view.selection;
    for (const [s, e] of pieces({ start, end })) {
      const x1 = linearX(s, length);
      const x2 = linearX(e + 1, length);
      out.push(`<rect class="selection" x="${fmt(x1)}" y="${fmt(primerTop - 4)}" width="${fmt(Math.max(1, x2 - x1))}" height="${fmt(bottom - primerTop - 20)}"></rect>`);
    }
  }
  const placed = layoutLinearLabels(labels);
  const rows = Math.max(0, ...placed.map((label) => label.row + 1));
  const labelBase = primerTop - 10;
  for (const label of placed) {
    const y = labelBase - label.row * (LABEL_HEIGHT + 2);
    out.push(`<line class="leader" x1="${fmt(label.x)}" y1="${fmt(label.anchorY)}" x2="${fmt(label.x)}" y2="${fmt(y + 3)}"></line>`);
    out.push(`<text class="label ${label.kind}" data-kind="${label.kind}" data-index="${label.index}" x="${fmt(label.x)}" y="${fmt(y)}" text-anchor="middle">${escapeXml(label.text)}</text>`);
  }
  const top = labelBase - rows * (LABEL_HEIGHT + 2) - 30;
  out.push(`<text class="title" x="${LINEAR_MARGIN}" y="${fmt(top + 16)}">${escapeXml(plasmid.name)} (${length.toLocaleString('en-US')} bp, ${plasmid.topology})</text>`);
  // Labels near the ends may reach past the axis: the drawing widens to hold them.
  const left = Math.min(0, ...placed.map((label) => label.left - 4));
  const right = Math.max(LINEAR_WIDTH, ...placed.map((label) => label.left + label.width + 4));
  return `<svg xmlns="http://www.w3.org/2000/svg" class="map linear" data-length="${length}"`
    + ` viewBox="${fmt(left)} ${fmt(top)} ${fmt(right - left)} ${fmt(bottom - top)}">${out.join('')}</svg>`;
}
