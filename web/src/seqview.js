// The sequence view's rows for a sequence of any length: both strands,
// ruler, feature bars, selection or cursor, search hit and the translation of
// one frame, and the search over the whole sequence. The rows are indexed
// once per map (features per row, their lanes and so each row's height), so
// that building the few rows in view costs the same at 2 Mb as at 2 kb.

import { escapeXml } from './draw.js';
import { siteLetters } from './primer-sites.js';
import { complement } from './sequence.js';

export const ROW_LENGTH = 60;

// Heights in pixels, as the style sheet sets them: ruler, two strands, the
// translation line, the bars' top margin and lane, the gap below a row.
const RULER = 13;
const STRAND = 16;
const BARS_MARGIN = 2;
const LANE = 15;
const ROW_GAP = 8;
const PRIMER_LINE = 17;

// One character per base of the forward strand: the amino acid letter at the
// middle base of each codon of `translation` (frame 0-5), a space elsewhere.
export function translationTrack(translation, frame, length) {
  const track = new Array(length).fill(' ');
  if (!translation) return track;
  const offset = frame % 3;
  for (let i = 0; i < translation.length; i += 1) {
    const first = offset + 3 * i;
    if (first + 2 >= length) break;
    // Frames 3-5 read the reverse strand from the last forward base.
    const middle = frame < 3 ? first + 1 : length - 1 - (first + 1);
    track[middle] = translation[i];
  }
  return track;
}

function marked(text, rowStart, selection, length) {
  if (!selection) return escapeXml(text);
  const rowEnd = rowStart + text.length - 1;
  const ranges = selection.start <= selection.end
    ? [[selection.start, selection.end]] : [[1, selection.end], [selection.start, length]];
  let out = '';
  let at = 0;
  for (const [start, end] of ranges) {
    const from = Math.max(start, rowStart);
    const to = Math.min(end, rowEnd);
    if (from > to) continue;
    const a = from - rowStart;
    const b = to - rowStart + 1;
    out += `${escapeXml(text.slice(at, a))}<mark>${escapeXml(text.slice(a, b))}</mark>`;
    at = b;
  }
  return out + escapeXml(text.slice(at));
}

// The primer sites of one strand ("+" over the row, "-" under it) in the row
// rowStart..rowEnd, each with its tail (class "tail") hanging past its
// annealed part, in lines of their own: {html, lines}.
function primerLines(sites, strand, rowStart, rowEnd) {
  const laneEnds = [];
  const laneHtml = [];
  for (const item of sites) {
    if (item.strand !== strand || !item.primer) continue;
    const { first, annealed, tail, tailFirst } = siteLetters(item);
    const last = first + item.primer.length - 1;
    if (last < rowStart || first > rowEnd) continue;
    let lane = laneEnds.findIndex((end) => end < first);
    if (lane < 0) { lane = laneEnds.length; laneEnds.push(0); laneHtml.push(''); }
    laneEnds[lane] = last;
    const tailHtml = tail ? `<span class="tail">${escapeXml(tail)}</span>` : '';
    const letters = tailFirst ? tailHtml + escapeXml(annealed) : escapeXml(annealed) + tailHtml;
    laneHtml[lane] += `<span class="primer-site ${strand === '-' ? 'minus' : 'plus'}" style="left:calc(var(--cw) * ${first - rowStart})"`
      + ` title="${escapeXml(item.name)}">${letters}</span>`;
  }
  return { html: laneHtml.map((html) => `<div class="primer-line">${html}</div>`).join(''), lines: laneHtml.length };
}

// Features in a row go into lanes of their own, first come first served.
function laneRows(pieces) {
  pieces.sort((a, b) => a.from - b.from);
  const laneEnds = [];
  for (const piece of pieces) {
    let lane = laneEnds.findIndex((end) => end < piece.from);
    if (lane < 0) { lane = laneEnds.length; laneEnds.push(0); }
    laneEnds[lane] = piece.to;
    piece.lane = lane;
  }
  return laneEnds.length;
}

// The lanes each row needs for its feature bars: as many as the most bars
// over one base of the row, which is what laneRows gives them. Found by one
// sweep over the stretches' ends, without building the bars of every row.
export function rowLanes(parts, count) {
  const lanes = new Uint16Array(count);
  const events = [];
  for (const { from, to } of parts) events.push([from, 1], [to + 1, -1]);
  events.sort((a, b) => a[0] - b[0]);
  let depth = 0;
  for (let i = 0; i < events.length;) {
    const position = events[i][0];
    while (i < events.length && events[i][0] === position) { depth += events[i][1]; i += 1; }
    if (depth <= 0 || i === events.length) continue;
    const lastRow = Math.min(count - 1, Math.floor((events[i][0] - 2) / ROW_LENGTH));
    for (let row = Math.floor((position - 1) / ROW_LENGTH); row <= lastRow; row += 1) if (lanes[row] < depth) lanes[row] = depth;
  }
  return lanes;
}

export class SequenceRows {
  // `translation` is the answer for `frame` (0-5), or null for none;
  // `primerSites` the primer sites whose letters are spelt out by the strands.
  constructor(plasmid, { translation = null, frame = null, primerSites = [] } = {}) {
    this.plasmid = plasmid;
    this.primerSites = primerSites;
    const { sequence, features } = plasmid;
    this.length = sequence.length;
    this.count = Math.ceil(this.length / ROW_LENGTH);
    this.track = translation !== null && frame !== null ? translationTrack(translation, frame, this.length).join('') : null;
    // Each feature's stretches on the forward strand (two across the origin).
    this.parts = [];
    features.forEach((feature, index) => {
      const parts = feature.start <= feature.end ? [[feature.start, feature.end]] : [[feature.start, this.length], [1, feature.end]];
      for (const [from, to] of parts) if (from <= Math.min(to, this.length)) this.parts.push({ feature, index, from, to: Math.min(to, this.length) });
    });
    this.lanes = rowLanes(this.parts, this.count);
    this.pieceCache = new Map();
    // Primer sites (a few) by the rows they reach, with their lines there.
    this.primers = new Map();
    for (const item of primerSites) {
      if (!item.primer) continue;
      const { first } = siteLetters(item);
      const last = first + item.primer.length - 1;
      for (let row = this.rowOf(first); row <= this.rowOf(last); row += 1) {
        if (!this.primers.has(row)) this.primers.set(row, []);
        this.primers.get(row).push(item);
      }
    }
    this.primerLines = new Map();
    for (const [row, sites] of this.primers) {
      const rowStart = row * ROW_LENGTH + 1;
      const rowEnd = Math.min(this.length, rowStart + ROW_LENGTH - 1);
      this.primerLines.set(row, [primerLines(sites, '+', rowStart, rowEnd), primerLines(sites, '-', rowStart, rowEnd)]);
    }
  }

  // The feature bars of a row in their lanes, built when the row is first shown.
  piecesOf(row) {
    if (!this.lanes[row]) return [];
    let pieces = this.pieceCache.get(row);
    if (!pieces) {
      const rowStart = row * ROW_LENGTH + 1;
      const rowEnd = Math.min(this.length, rowStart + ROW_LENGTH - 1);
      pieces = [];
      for (const { feature, index, from, to } of this.parts) {
        if (from <= rowEnd && to >= rowStart) pieces.push({ feature, index, from: Math.max(from, rowStart), to: Math.min(to, rowEnd) });
      }
      laneRows(pieces);
      this.pieceCache.set(row, pieces);
    }
    return pieces;
  }

  heightOf(row) {
    const lanes = this.lanes[row];
    const primers = this.primerLines.get(row);
    const primerHeight = primers ? (primers[0].lines + primers[1].lines) * PRIMER_LINE : 0;
    return RULER + 2 * STRAND + primerHeight + (this.track ? STRAND : 0) + (lanes ? BARS_MARGIN + lanes * LANE : 0) + ROW_GAP;
  }

  // The row holding base `position` (1-based).
  rowOf(position) {
    return Math.max(0, Math.min(this.count - 1, Math.floor((position - 1) / ROW_LENGTH)));
  }

  // Rows first .. last - 1 as HTML. Selection: {start, end} or {cursor} (a gap
  // 0..length); `highlight` is a stretch shown when nothing is selected.
  render(first, last, { selection = null, highlight = null } = {}) {
    const { sequence } = this.plasmid;
    const { length } = this;
    const range = selection && selection.cursor === undefined ? selection : highlight;
    const rows = [];
    for (let row = first; row < last; row += 1) {
      const rowStart = row * ROW_LENGTH + 1;
      const rowEnd = Math.min(length, rowStart + ROW_LENGTH - 1);
      const text = sequence.slice(rowStart - 1, rowEnd);
      // A cursor between two rows shows at the start of the later one, or at the
      // end of the earlier one when End put it there.
      const atRowEnd = Boolean(selection?.atRowEnd);
      const caret = selection && selection.cursor !== undefined && selection.cursor >= rowStart - 1 + (atRowEnd ? 1 : 0)
        && (selection.cursor < rowEnd || (selection.cursor === rowEnd && (atRowEnd || rowEnd === length)))
        ? `<span class="caret" style="left:calc(var(--cw) * ${selection.cursor - rowStart + 1})"></span>` : '';
      let ruler = '';
      for (let p = rowStart; p <= rowEnd; p += 10) ruler += `<span style="left:calc(var(--cw) * ${p - rowStart})">${p}</span>`;
      const bars = this.piecesOf(row).map(({ feature, index, from, to, lane }) => `<span class="bar" data-kind="features" data-index="${index}" style="left:calc(var(--cw) * ${from - rowStart});width:calc(var(--cw) * ${to - from + 1});top:${lane * LANE}px;background:${escapeXml(feature.color)}" title="${escapeXml(feature.name)}">${escapeXml(feature.name)}</span>`).join('');
      const [over, under] = this.primerLines.get(row) ?? [{ html: '' }, { html: '' }];
      rows.push(`<div class="seq-row" data-start="${rowStart}" style="height:${this.heightOf(row)}px">`
        + `<div class="ruler">${ruler}</div>`
        + over.html
        + `<div class="strand fwd" data-start="${rowStart}">${caret}${marked(text, rowStart, range, length)}</div>`
        + `<div class="strand rev" data-start="${rowStart}">${marked(complement(text), rowStart, range, length)}</div>`
        + under.html
        + (this.track ? `<div class="strand aa">${escapeXml(this.track.slice(rowStart - 1, rowEnd))}</div>` : '')
        + (bars ? `<div class="bars" style="height:${this.lanes[row] * LANE}px">${bars}</div>` : '')
        + '</div>');
    }
    return rows.join('');
  }
}

// Finds `query` as bases on either strand (also across the origin of a circular
// map) or as part of a feature name; returns stretches in order.
export function searchMap(plasmid, query, reverseComplement) {
  const text = query.trim();
  if (!text) return [];
  const hits = [];
  const needle = text.toUpperCase();
  const lower = text.toLowerCase();
  plasmid.features.forEach((feature) => {
    if (feature.name.toLowerCase().includes(lower)) hits.push({ start: feature.start, end: feature.end, label: feature.name });
  });
  if (/^[ACGTURYKMSWBVDHN]+$/.test(needle)) {
    const length = plasmid.sequence.length;
    const circular = plasmid.topology === 'circular';
    const haystack = circular ? plasmid.sequence + plasmid.sequence.slice(0, needle.length - 1) : plasmid.sequence;
    const seen = new Set();
    for (const [probe, strand] of [[needle, '+'], [reverseComplement(needle), '-']]) {
      for (let at = haystack.indexOf(probe); at >= 0 && at < length; at = haystack.indexOf(probe, at + 1)) {
        const start = at + 1;
        const end = ((at + probe.length - 1) % length) + 1;
        const key = `${start}:${end}`;
        if (seen.has(key)) continue;
        seen.add(key);
        hits.push({ start, end, label: `${strand} strand` });
      }
    }
    hits.sort((a, b) => a.start - b.start);
  }
  return hits;
}
