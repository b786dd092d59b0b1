// Features with segments: the editor's feature form, its name and colour rules,
// and the edits that keep every segment in step with the sequence.
//
// A feature is {name, type, start, end, strand, color, segments?, qualifiers?,
// locationOperator?}. Positions are 1-based and inclusive; `start` is the first
// segment's start and `end` the last segment's end. Segments are listed along
// the forward strand for a feature on one strand (so a spliced gene on the
// reverse strand lists its exons from left to right) and in reading order for a
// trans-spliced feature whose parts lie on both strands. A segment, like a
// feature without segments, whose start is after its end runs across the origin
// of a circular map. `qualifiers` keeps the file's [key, value] pairs in order,
// repeated keys too; `locationOperator` is "order" for an order() location.

import { FEATURE_PALETTE } from './sequence.js';

// Qualifiers that name a feature, the first present winning; then the type.
export const NAME_KEYS = ['label', 'gene', 'product', 'locus_tag', 'note'];
export const FORWARD_COLOR_KEY = 'ApEinfo_fwdcolor';
export const REVERSE_COLOR_KEY = 'ApEinfo_revcolor';
const HEX_COLOR = /^#[0-9a-fA-F]{6}$|^#[0-9a-fA-F]{3}$/;

export function qualifierValue(qualifiers, key) {
  const found = (qualifiers ?? []).find(([name, value]) => name === key && value !== '');
  return found ? found[1] : undefined;
}

export function nameFromQualifiers(type, qualifiers) {
  for (const key of NAME_KEYS) {
    const value = qualifierValue(qualifiers, key);
    if (value !== undefined) return value;
  }
  return type || 'misc_feature';
}

// The colour qualifiers that other editors write, read for the feature's strand.
export function colorFromQualifiers(qualifiers, strand) {
  const value = qualifierValue(qualifiers, strand === '-' ? REVERSE_COLOR_KEY : FORWARD_COLOR_KEY)
    ?? qualifierValue(qualifiers, strand === '-' ? FORWARD_COLOR_KEY : REVERSE_COLOR_KEY);
  return value !== undefined && HEX_COLOR.test(value.trim()) ? value.trim().toLowerCase() : undefined;
}

const SEGMENT_FLAGS = ['fuzzyStart', 'fuzzyEnd', 'between'];

function cleanSegment(segment, length) {
  const start = Math.trunc(Number(segment?.start));
  const end = Math.trunc(Number(segment?.end));
  if (!Number.isFinite(start) || !Number.isFinite(end)) return null;
  if (length > 0 && (start < 1 || end < 1 || start > length || end > length)) return null;
  const made = { start, end };
  if (segment.strand === '+' || segment.strand === '-') made.strand = segment.strand;
  for (const flag of SEGMENT_FLAGS) if (segment[flag] === true) made[flag] = true;
  return made;
}

function hasFlags(segment) {
  return SEGMENT_FLAGS.some((flag) => segment[flag]);
}

// The editor's form of a feature, or null when its positions are unusable.
export function normaliseFeature(feature, index, length) {
  const strand = feature.strand === '-' ? '-' : '+';
  let segments = Array.isArray(feature.segments)
    ? feature.segments.map((segment) => cleanSegment(segment, length)) : [];
  if (segments.includes(null)) return null;
  // Strands on segments only where the feature's parts lie on both strands.
  if (segments.every((segment) => (segment.strand ?? strand) === strand)) {
    segments = segments.map(({ strand: _ignored, ...rest }) => rest);
  }
  const start = segments.length ? segments[0].start : Math.trunc(Number(feature.start));
  const end = segments.length ? segments[segments.length - 1].end : Math.trunc(Number(feature.end));
  if (!Number.isFinite(start) || !Number.isFinite(end)) return null;
  if (length > 0 && (start < 1 || end < 1 || start > length || end > length)) return null;
  const type = String(feature.type || 'misc_feature');
  const qualifiers = Array.isArray(feature.qualifiers)
    ? feature.qualifiers.filter((pair) => Array.isArray(pair) && pair.length >= 1)
      .map(([key, value]) => [String(key), value == null ? '' : String(value)])
    : [];
  const color = typeof feature.color === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(feature.color)
    ? feature.color : colorFromQualifiers(qualifiers, strand) ?? FEATURE_PALETTE[index % FEATURE_PALETTE.length];
  const result = {
    name: String(feature.name ?? (qualifiers.length ? nameFromQualifiers(type, qualifiers) : `${start}-${end}`)),
    start,
    end,
    strand,
    color,
    type,
  };
  if (segments.length > 1 || (segments.length === 1 && hasFlags(segments[0]))) result.segments = segments;
  if (qualifiers.length) result.qualifiers = qualifiers;
  if (feature.locationOperator === 'order' && segments.length > 1) result.locationOperator = 'order';
  if (feature.description) result.description = String(feature.description);
  return result;
}

// The feature's segments with their strands; a feature without segments is one.
export function featureSegments(feature) {
  const segments = feature.segments?.length ? feature.segments : [{ start: feature.start, end: feature.end }];
  return segments.map((segment) => ({ ...segment, strand: segment.strand ?? feature.strand }));
}

// The pieces to draw: each segment, one across the origin cut in two there.
// Each piece is {start, end, strand, segment} with start <= end.
export function featurePieces(feature, length) {
  const pieces = [];
  featureSegments(feature).forEach((segment, index) => {
    if (segment.start <= segment.end || segment.between) {
      pieces.push({ start: Math.min(segment.start, segment.end), end: Math.max(segment.start, segment.end), strand: segment.strand, segment: index });
    } else {
      pieces.push({ start: segment.start, end: length, strand: segment.strand, segment: index });
      pieces.push({ start: 1, end: segment.end, strand: segment.strand, segment: index });
    }
  });
  return pieces;
}

// Location parts in reading order for writing: a segment across the origin
// becomes two parts, the fuzzy start on the first and the fuzzy end on the last.
export function featureParts(feature, length) {
  const parts = [];
  for (const segment of featureSegments(feature)) {
    const { start, end, strand, fuzzyStart, fuzzyEnd, between } = segment;
    if (start <= end || between) {
      parts.push({ start, end, strand, ...(fuzzyStart && { fuzzyStart }), ...(fuzzyEnd && { fuzzyEnd }), ...(between && { between }) });
    } else {
      parts.push({ start, end: length, strand, ...(fuzzyStart && { fuzzyStart }) });
      parts.push({ start: 1, end, strand, ...(fuzzyEnd && { fuzzyEnd }) });
    }
  }
  const oneStrand = parts.every((part) => part.strand === parts[0].strand);
  return oneStrand && parts[0].strand === '-' ? parts.reverse() : parts;
}

// Editor segments from location parts in reading order (see formats_location.js).
// Two parts that meet at the origin of a circular map become one segment across it.
export function segmentsFromParts(parts, length, circular) {
  const oneStrand = parts.every((part) => part.strand === parts[0].strand);
  const listed = oneStrand && parts[0].strand === '-' ? parts.slice().reverse() : parts.slice();
  const segments = [];
  for (const part of listed) {
    const previous = segments[segments.length - 1];
    const meetsAtOrigin = circular && previous && previous.end === length && part.start === 1
      && previous.strand === part.strand && !previous.fuzzyEnd && !part.fuzzyStart
      && !previous.between && !part.between && previous.start > 1;
    if (meetsAtOrigin) {
      previous.end = part.end;
      if (part.fuzzyEnd) previous.fuzzyEnd = true;
    } else {
      segments.push({ ...part });
    }
  }
  return segments;
}

// Rebuilds start, end and the segment list after an edit moved the segments.
function withSegments(feature, segments) {
  const { segments: _old, ...rest } = feature;
  if (!segments.length) return null;
  const made = { ...rest, start: segments[0].start, end: segments[segments.length - 1].end };
  if (segments.length > 1 || hasFlags(segments[0]) || segments[0].strand) made.segments = segments;
  if (made.segments?.length === 1 && !hasFlags(made.segments[0])) delete made.segments;
  return made;
}

// Where a position ends up after `count` bases were inserted into the gap
// `gap` (0 = before the first base): bases at or after the gap move on.
export function shiftForInsert(position, gap, count) {
  return position - 1 >= gap ? position + count : position;
}

// The feature after `count` bases were inserted at `gap`. Every segment moves on
// its own, so an insertion inside an intron or an exon shifts what follows.
// An insertion at the origin lies inside a segment across the origin and
// lengthens it, as the rule gives without a special case.
export function insertIntoFeature(feature, gap, count) {
  if (!feature.segments) {
    return { ...feature, start: shiftForInsert(feature.start, gap, count), end: shiftForInsert(feature.end, gap, count) };
  }
  const segments = feature.segments.map((segment) => {
    const end = segment.between && segment.start - 1 < gap && segment.end - 1 >= gap
      ? segment.start + 1 : shiftForInsert(segment.end, gap, count);
    return { ...segment, start: shiftForInsert(segment.start, gap, count), end };
  });
  return withSegments(feature, segments);
}

// Clips a range [start, end] (start <= end) by the deletion of from..to.
function clipRange(start, end, from, to) {
  const count = to - from + 1;
  if (end < from) return [start, end];
  if (start > to) return [start - count, end - count];
  if (start >= from && end <= to) return null;
  return [start < from ? start : from, end > to ? end - count : from - 1];
}

function clipSegment(segment, from, to, length) {
  if (segment.start <= segment.end || segment.between) {
    const kept = clipRange(Math.min(segment.start, segment.end), Math.max(segment.start, segment.end), from, to);
    return kept && { ...segment, start: kept[0], end: kept[1] };
  }
  // Across the origin: clip both pieces, then join what is left.
  const tail = clipRange(segment.start, length, from, to);
  const head = clipRange(1, segment.end, from, to);
  if (tail && head) return { ...segment, start: tail[0], end: head[1] };
  const piece = tail ?? head;
  return piece && { ...segment, start: piece[0], end: piece[1] };
}

// The feature after the bases from..to were deleted from a sequence of `length`;
// null when nothing of it is left. Segments inside the stretch go, segments that
// overlap it are shortened.
export function deleteFromFeature(feature, from, to, length) {
  const segments = feature.segments ?? [{ start: feature.start, end: feature.end }];
  return withSegments(feature, segments.map((segment) => clipSegment(segment, from, to, length)).filter(Boolean));
}

// The feature after the origin moved so that `newOrigin` became position 1.
export function rotateFeature(feature, newOrigin, length) {
  const offset = newOrigin - 1;
  const move = (position) => ((position - 1 - offset + length) % length) + 1;
  if (!feature.segments) return { ...feature, start: move(feature.start), end: move(feature.end) };
  return withSegments(feature, feature.segments.map((segment) => ({ ...segment, start: move(segment.start), end: move(segment.end) })));
}
