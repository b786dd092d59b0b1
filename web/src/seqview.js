// The sequence view: both strands in rows with a position ruler, features
// under the rows, the selection or cursor, and the translation of one frame.

import { escapeXml } from './draw.js';
import { siteLetters } from './primer-sites.js';
import { complement } from './sequence.js';

export const ROW_LENGTH = 60;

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

// The primer sites over (strand "+") or under ("-") the row rowStart..rowEnd,
// each with its tail (class "tail") hanging past its annealed part.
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
  return laneHtml.map((html) => `<div class="primer-line">${html}</div>`).join('');
}

// Selection: {start, end} 1-based inclusive, or {cursor} (a gap 0..length).
// Long sequences are shown in parts of `rowCount` rows from `firstRow` (0-based).
export function renderSequence(plasmid, {
  selection = null, translation = null, frame = null, highlight = null, firstRow = 0, rowCount = Infinity, primerSites = [],
} = {}) {
  const { sequence, features } = plasmid;
  const length = sequence.length;
  if (!length) return '<p class="hint">No sequence yet.</p>';
  const track = translation !== null && frame !== null ? translationTrack(translation, frame, length) : null;
  const rows = [];
  const first = firstRow * ROW_LENGTH + 1;
  const last = Math.min(length, first - 1 + rowCount * ROW_LENGTH);
  for (let rowStart = first; rowStart <= last; rowStart += ROW_LENGTH) {
    const rowEnd = Math.min(length, rowStart + ROW_LENGTH - 1);
    const text = sequence.slice(rowStart - 1, rowEnd);
    // A cursor between two rows shows at the start of the later one, or at the
    // end of the earlier one when End put it there.
    const atRowEnd = Boolean(selection?.atRowEnd);
    const caret = selection && selection.cursor !== undefined && selection.cursor >= rowStart - 1 + (atRowEnd ? 1 : 0)
      && (selection.cursor < rowEnd || (selection.cursor === rowEnd && (atRowEnd || rowEnd === length)))
      ? `<span class="caret" style="left:calc(var(--cw) * ${selection.cursor - rowStart + 1})"></span>` : '';
    const ruler = [];
    for (let p = rowStart; p <= rowEnd; p += 10) ruler.push(`<span style="left:calc(var(--cw) * ${p - rowStart})">${p}</span>`);
    // Features overlapping in this row go into lanes of their own.
    const pieces = [];
    features.forEach((feature, index) => {
      const parts = feature.start <= feature.end ? [[feature.start, feature.end]] : [[feature.start, length], [1, feature.end]];
      for (const [s, e] of parts) {
        const from = Math.max(s, rowStart);
        const to = Math.min(e, rowEnd);
        if (from <= to) pieces.push({ feature, index, from, to });
      }
    });
    pieces.sort((a, b) => a.from - b.from);
    const laneEnds = [];
    const bars = pieces.map(({ feature, index, from, to }) => {
      let lane = laneEnds.findIndex((end) => end < from);
      if (lane < 0) { lane = laneEnds.length; laneEnds.push(0); }
      laneEnds[lane] = to;
      return `<span class="bar" data-kind="features" data-index="${index}" style="left:calc(var(--cw) * ${from - rowStart});width:calc(var(--cw) * ${to - from + 1});top:${lane * 15}px;background:${escapeXml(feature.color)}" title="${escapeXml(feature.name)}">${escapeXml(feature.name)}</span>`;
    }).join('');
    const range = selection && selection.cursor === undefined ? selection : highlight;
    rows.push(`<div class="seq-row" data-start="${rowStart}">`
      + `<div class="ruler">${ruler.join('')}</div>`
      + primerLines(primerSites, '+', rowStart, rowEnd)
      + `<div class="strand fwd" data-start="${rowStart}">${caret}${marked(text, rowStart, range, length)}</div>`
      + `<div class="strand rev" data-start="${rowStart}">${marked(complement(text), rowStart, range, length)}</div>`
      + primerLines(primerSites, '-', rowStart, rowEnd)
      + (track ? `<div class="strand aa">${escapeXml(track.slice(rowStart - 1, rowEnd).join(''))}</div>` : '')
      + (bars ? `<div class="bars" style="height:${laneEnds.length * 15}px">${bars}</div>` : '')
      + '</div>');
  }
  return rows.join('');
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
