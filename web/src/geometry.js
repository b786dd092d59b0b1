// Geometry of the circular and linear maps, free of any document or browser
// object so that it can be checked on its own. Angles are in radians, measured
// clockwise from twelve o'clock, where the origin sits.

const TAU = Math.PI * 2;
export const LABEL_HEIGHT = 13;
export const LABEL_CHAR_WIDTH = 6.6;

export function labelWidth(text) {
  return Math.max(1, String(text).length) * LABEL_CHAR_WIDTH + 4;
}

// The angle at the start of base `position` (1-based); `length` + 1 is a full turn.
export function angleAt(position, length) {
  return ((position - 1) / length) * TAU;
}

export function polar(cx, cy, radius, angle) {
  return [cx + radius * Math.sin(angle), cy - radius * Math.cos(angle)];
}

// The position under a point (for dragging on the map), 1-based.
export function positionAtPoint(cx, cy, x, y, length) {
  let angle = Math.atan2(x - cx, cy - y);
  if (angle < 0) angle += TAU;
  return Math.min(length, Math.floor((angle / TAU) * length) + 1);
}

// The two angles that a stretch covers; an origin-spanning stretch gets an
// end angle beyond a full turn so that end > start always holds.
export function stretchAngles(start, end, length) {
  const from = angleAt(start, length);
  let to = angleAt(end + 1, length);
  if (end < start) to += TAU;
  // A stretch of the whole circle is drawn a hair short of closing on itself,
  // which an SVG arc cannot draw.
  if (to - from >= TAU) to = from + TAU - 1e-4;
  return [from, to];
}

const fmt = (value) => (Math.round(value * 100) / 100).toString();
const point = (cx, cy, r, a) => polar(cx, cy, r, a).map(fmt).join(' ');

// An annulus sector between radii `inner` and `outer`, with an arrow head at
// the end that the strand reads towards ("+" clockwise, "-" counterclockwise,
// anything else none).
export function arcArrowPath(cx, cy, inner, outer, from, to, strand) {
  const middle = (inner + outer) / 2;
  const span = to - from;
  const head = strand === '+' || strand === '-' ? Math.min(9 / middle, span * 0.45) : 0;
  const large = (a, b) => (b - a > Math.PI ? 1 : 0);
  if (strand === '-') {
    const body = from + head;
    return `M${point(cx, cy, middle, from)} L${point(cx, cy, outer, body)}`
      + ` A${fmt(outer)} ${fmt(outer)} 0 ${large(body, to)} 1 ${point(cx, cy, outer, to)}`
      + ` L${point(cx, cy, inner, to)}`
      + ` A${fmt(inner)} ${fmt(inner)} 0 ${large(body, to)} 0 ${point(cx, cy, inner, body)} Z`;
  }
  const body = to - head;
  let path = `M${point(cx, cy, outer, from)}`
    + ` A${fmt(outer)} ${fmt(outer)} 0 ${large(from, body)} 1 ${point(cx, cy, outer, body)}`;
  path += head > 0 ? ` L${point(cx, cy, middle, to)} L${point(cx, cy, inner, body)}` : ` L${point(cx, cy, inner, body)}`;
  path += ` A${fmt(inner)} ${fmt(inner)} 0 ${large(from, body)} 0 ${point(cx, cy, inner, from)} Z`;
  return path;
}

// Distributes stretches over lanes so that no two in a lane overlap.
// Items are {start, end}; an item with start > end wraps (circular maps only).
// Returns the lane index of every item, in input order.
export function assignLanes(items, length, circular) {
  const spans = items.map((item, index) => {
    const end = item.end < item.start && circular ? item.end + length : item.end;
    return { index, start: item.start, end };
  });
  const order = spans.slice().sort((a, b) => a.start - b.start || b.end - a.end);
  const lanes = [];
  const result = new Array(items.length).fill(0);
  const overlaps = (a, b) => {
    const hit = (x, y) => x.start <= y.end && y.start <= x.end;
    if (hit(a, b)) return true;
    if (!circular) return false;
    // Compare once more with one of them a full turn further on.
    return hit({ start: a.start + length, end: a.end + length }, b)
      || hit(a, { start: b.start + length, end: b.end + length });
  };
  for (const span of order) {
    let lane = lanes.findIndex((held) => !held.some((other) => overlaps(span, other)));
    if (lane < 0) {
      lane = lanes.length;
      lanes.push([]);
    }
    lanes[lane].push(span);
    result[span.index] = lane;
  }
  return result;
}

// A scale step of 1, 2 or 5 times a power of ten giving about `target` ticks.
export function scaleStep(length, target = 12) {
  const raw = Math.max(1, length / target);
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const factor of [1, 2, 5, 10]) {
    if (factor * power >= raw) return factor * power;
  }
  return 10 * power;
}

export function scaleTicks(length, target = 12) {
  const step = scaleStep(length, target);
  const ticks = [];
  for (let position = step; position <= length; position += step) ticks.push(position);
  return { step, ticks };
}

export function formatPosition(position) {
  if (position >= 1000 && position % 1000 === 0) return `${position / 1000} kb`;
  return String(position);
}

// Places labels of a circular map around a ring of radius `radius` without
// overlap. Each label is {text, angle, priority}; labels are split into the
// right and left halves, sorted by their ideal height and pushed apart
// vertically. When a half cannot hold all labels, those with the lowest
// priority (highest number) are left out. Returns the placed labels with
// x, y (text baseline middle), anchor ('start' or 'end') and the ideal point.
export function layoutCircularLabels(labels, cx, cy, radius, { height = LABEL_HEIGHT, room = radius + 80 } = {}) {
  const placed = [];
  const capacity = Math.floor((2 * room) / height);
  for (const right of [true, false]) {
    let side = labels
      .map((label) => ({ ...label, angle: ((label.angle % TAU) + TAU) % TAU }))
      .filter((label) => (label.angle < Math.PI) === right);
    if (side.length > capacity) {
      side = side.slice().sort((a, b) => (a.priority ?? 0) - (b.priority ?? 0)).slice(0, capacity);
    }
    side.forEach((label) => { label.ideal = cy - radius * Math.cos(label.angle); });
    side.sort((a, b) => a.ideal - b.ideal);
    const top = cy - room;
    const bottom = cy + room;
    let previous = -Infinity;
    for (const label of side) {
      label.y = Math.max(label.ideal, previous + height, top);
      previous = label.y;
    }
    let next = Infinity;
    for (let i = side.length - 1; i >= 0; i -= 1) {
      side[i].y = Math.min(side[i].y, next - height, bottom);
      next = side[i].y;
    }
    for (const label of side) {
      const dy = Math.min(Math.abs(label.y - cy), radius);
      const dx = Math.sqrt(radius * radius - dy * dy);
      label.x = right ? cx + dx + 4 : cx - dx - 4;
      label.anchor = right ? 'start' : 'end';
      label.width = labelWidth(label.text);
      [label.fromX, label.fromY] = polar(cx, cy, label.fromRadius ?? radius - 12, label.angle);
      placed.push(label);
    }
  }
  return placed;
}

// Labels of a linear map: each is {text, x, priority}; they are stacked into
// rows so that no two in a row overlap. Returns the labels with their row.
export function layoutLinearLabels(labels, { maxRows = 8, gap = 6 } = {}) {
  const rows = [];
  const placed = [];
  const order = labels.slice().sort((a, b) => (a.priority ?? 0) - (b.priority ?? 0) || a.x - b.x);
  for (const label of order) {
    const width = labelWidth(label.text);
    const left = label.x - width / 2;
    const right = label.x + width / 2;
    let row = rows.findIndex((held) => held.every(([l, r]) => right + gap <= l || left >= r + gap));
    if (row < 0) {
      if (rows.length >= maxRows) continue;
      row = rows.length;
      rows.push([]);
    }
    rows[row].push([left, right]);
    placed.push({ ...label, row, width, left });
  }
  return placed;
}
