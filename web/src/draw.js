// Draws the plasmid map as SVG text. Every drawn item carries data-kind and
// data-index so that the page can show details on hover and select on click.

import {
  angleAt, arcArrowPath, assignLanes, formatPosition, layoutCircularLabels, layoutLinearLabels,
  polar, scaleTicks, stretchAngles, LABEL_HEIGHT,
} from './geometry.js';
import { spanLength } from './sequence.js';

export function escapeXml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
  })[c]);
}

const fmt = (value) => (Math.round(value * 100) / 100).toString();

// Single and double cutters are shown unless the user names enzymes.
export function visibleSites(sites, enzymeFilter = []) {
  const wanted = new Set(enzymeFilter.map((name) => name.toLowerCase()));
  const counts = new Map();
  for (const site of sites) counts.set(site.name, (counts.get(site.name) ?? 0) + 1);
  return sites
    .map((site, index) => ({ ...site, index, cuts: counts.get(site.name) }))
    .filter((site) => (wanted.size ? wanted.has(site.name.toLowerCase()) : site.cuts <= 2));
}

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

// Every track that is switched on, as {kind, items, lanes}.
function trackItems(view) {
  const tracks = view.tracks ?? {};
  const of = (kind, list) => (tracks[kind] === false || !list ? [] : list.map((item, index) => ({ ...item, index })));
  return {
    features: of('features', view.plasmid.features),
    sites: tracks.sites === false ? [] : visibleSites(view.sites ?? [], view.enzymeFilter),
    orfs: of('orfs', view.orfs),
    primers: of('primers', view.primers),
    tfbs: of('tfbs', view.tfbs),
  };
}

function itemAttrs(kind, item, title) {
  return `data-kind="${kind}" data-index="${item.index}"><title>${escapeXml(title)}</title`;
}

function describe(kind, item, length) {
  const place = `${item.start}..${item.end}`;
  const span = spanLength(item.start, item.end, length);
  switch (kind) {
    case 'features': return `${item.name} (${item.type ?? 'feature'}) ${place} ${item.strand}, ${span} bp`;
    case 'sites': return `${item.name} cuts at ${item.cutPos} (site ${place}, ${item.cuts} site${item.cuts === 1 ? '' : 's'})`;
    case 'orfs': return `ORF ${place} ${item.strand} frame ${item.frame}, ${item.length} bp, ${Math.floor(item.length / 3) - 1} aa`;
    case 'primers': return `Primer ${item.name} ${place} ${item.strand}`;
    case 'tfbs': return `${item.motif_name ?? item.motif_id} ${place} ${item.strand}, p = ${Number(item.p_value).toExponential(2)}`;
    default: return place;
  }
}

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
  const primerRadius = outerFeatureRadius + 4;
  const primerLanes = assignLanes(items.primers, length, true);
  const primerOuter = primerRadius + (Math.max(-1, ...primerLanes) + 1) * 7;
  const labelRadius = Math.max(primerOuter, backbone + 14) + 26;
  // Inside the backbone the scale comes first, then the "-" strand lanes.
  const minusStart = backbone - 26;
  const innerFeatureRadius = minusStart - (Math.max(-1, ...minusLanes) + 1) * (laneWidth + 2);
  const orfLanes = assignLanes(items.orfs, length, true);
  const orfOuter = innerFeatureRadius - 6;
  const tfbsLanes = assignLanes(items.tfbs, length, true);
  const tfbsOuter = orfOuter - (Math.max(-1, ...orfLanes) + 1) * 7 - 4;

  const labels = [];
  const feature = (kind, item, inner, outer, strand, priority, labelText) => {
    const [from, to] = stretchAngles(item.start, item.end, length);
    const path = arcArrowPath(cx, cy, inner, outer, from, to, strand);
    const fill = item.color ?? '#999';
    out.push(`<path class="${kind}" d="${path}" fill="${escapeXml(fill)}" ${itemAttrs(kind, item, describe(kind, item, length))}></path>`);
    if (labelText) {
      labels.push({ text: labelText, angle: (from + to) / 2, priority, kind, index: item.index, fromRadius: outer });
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

  if (view.selection) drawCircularSelection(out, view.selection, length, cx, cy, labelRadius - 20, tfbsOuter - 10);

  plus.forEach((item, i) => {
    const inner = backbone + 6 + plusLanes[i] * (laneWidth + 2);
    feature('features', item, inner, inner + laneWidth, '+', 0, item.name);
  });
  minus.forEach((item, i) => {
    const outer = minusStart - minusLanes[i] * (laneWidth + 2);
    feature('features', item, outer - laneWidth, outer, '-', 0, item.name);
  });
  items.primers.forEach((item, i) => {
    const inner = primerRadius + primerLanes[i] * 7;
    feature('primers', { ...item, color: '#444' }, inner, inner + 5, item.strand, 2, item.name);
  });
  items.orfs.forEach((item, i) => {
    const outer = orfOuter - orfLanes[i] * 7;
    feature('orfs', { ...item, color: '#b58900' }, outer - 5, outer, item.strand, 4, null);
  });
  items.tfbs.forEach((item, i) => {
    const outer = tfbsOuter - tfbsLanes[i] * 7;
    feature('tfbs', { ...item, color: '#2aa198' }, outer - 5, outer, item.strand, 3, null);
  });
  for (const site of items.sites) {
    const angle = angleAt(site.cutPos, length);
    const [x1, y1] = polar(cx, cy, backbone - 3, angle);
    const [x2, y2] = polar(cx, cy, outerFeatureRadius + 2, angle);
    out.push(`<line class="sites" x1="${fmt(x1)}" y1="${fmt(y1)}" x2="${fmt(x2)}" y2="${fmt(y2)}" ${itemAttrs('sites', site, describe('sites', site, length))}></line>`);
  }
  for (const label of siteLabels(items.sites)) {
    labels.push({ ...label, angle: angleAt(label.cutPos, length), priority: 1, kind: 'sites', fromRadius: outerFeatureRadius + 2 });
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
  const add = (kind, item, y, height, strand, priority, labelText) => {
    const title = describe(kind, item, length);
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
  const plus = items.features.filter((f) => f.strand !== '-');
  const minus = items.features.filter((f) => f.strand === '-');
  const plusLanes = assignLanes(plus, length, false);
  const minusLanes = assignLanes(minus, length, false);
  plus.forEach((item, i) => add('features', item, axis - 14 - plusLanes[i] * (laneHeight + 3), laneHeight, '+', 0, item.name));
  minus.forEach((item, i) => add('features', item, axis + 14 + minusLanes[i] * (laneHeight + 3), laneHeight, '-', 0, item.name));
  const plusTop = axis - 14 - (Math.max(-1, ...plusLanes) + 1) * (laneHeight + 3);
  const minusBottom = axis + 14 + (Math.max(-1, ...minusLanes) + 1) * (laneHeight + 3);
  const primerLanes = assignLanes(items.primers, length, false);
  items.primers.forEach((item, i) => add('primers', { ...item, color: '#444' }, plusTop - 4 - primerLanes[i] * 7, 5, item.strand, 2, item.name));
  const primerTop = plusTop - 4 - (Math.max(-1, ...primerLanes) + 1) * 7;
  const orfLanes = assignLanes(items.orfs, length, false);
  items.orfs.forEach((item, i) => add('orfs', { ...item, color: '#b58900' }, minusBottom + 4 + orfLanes[i] * 7, 5, item.strand, 4, null));
  const orfBottom = minusBottom + 4 + (Math.max(-1, ...orfLanes) + 1) * 7;
  const tfbsLanes = assignLanes(items.tfbs, length, false);
  items.tfbs.forEach((item, i) => add('tfbs', { ...item, color: '#2aa198' }, orfBottom + 4 + tfbsLanes[i] * 7, 5, item.strand, 3, null));
  const bottom = orfBottom + 8 + (Math.max(-1, ...tfbsLanes) + 1) * 7 + 24;

  out.push(`<line class="backbone" x1="${linearX(1, length)}" y1="${axis}" x2="${fmt(linearX(length + 1, length))}" y2="${axis}"></line>`);
  const { ticks } = scaleTicks(length);
  for (const position of [1, ...ticks]) {
    const x = fmt(linearX(position, length));
    out.push(`<line class="tick" x1="${x}" y1="${axis - 3}" x2="${x}" y2="${axis + 4}"></line>`);
    out.push(`<text class="tick-label" x="${x}" y="${bottom - 10}" text-anchor="middle">${formatPosition(position)}</text>`);
  }
  for (const site of items.sites) {
    const x = fmt(linearX(site.cutPos, length));
    out.push(`<line class="sites" x1="${x}" y1="${axis - 6}" x2="${x}" y2="${fmt(primerTop)}" ${itemAttrs('sites', site, describe('sites', site, length))}></line>`);
  }
  for (const label of siteLabels(items.sites)) {
    labels.push({ ...label, x: linearX(label.cutPos, length), priority: 1, kind: 'sites', anchorY: primerTop });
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
