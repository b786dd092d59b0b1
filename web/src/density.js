// Tracks that stay readable at any density: a bounded number of lanes for the
// items that can be drawn one by one, and counts per bin (a density band or
// histogram) for everything beyond that. Free of any document object.

// The largest of `values` (an array or typed array), `fallback` when empty.
// Spreading a list into Math.max fails past about 125,000 items.
export function maxOf(values, fallback = -Infinity) {
  let largest = fallback;
  for (let i = 0; i < values.length; i += 1) if (values[i] > largest) largest = values[i];
  return largest;
}

// Distributes stretches {start, end} over at most `maxLanes` lanes so that no
// two in a lane overlap; an item with start > end wraps (circular maps only).
// Returns {lanes: Int32Array (lane of each item in input order, -1 when it
// found no room), laneCount, overflow (items without a lane)}. Items are taken
// by start position, so each keeps its true place on the map whatever lane it
// lands in; the work grows with items times lanes.
export function boundedLanes(items, length, circular, maxLanes = Infinity) {
  const count = items.length;
  const order = new Int32Array(count);
  const starts = new Float64Array(count);
  const ends = new Float64Array(count);
  for (let i = 0; i < count; i += 1) {
    order[i] = i;
    starts[i] = items[i].start;
    ends[i] = items[i].end < items[i].start && circular ? items[i].end + length : items[i].end;
  }
  order.sort((a, b) => starts[a] - starts[b] || ends[b] - ends[a]);
  const lanes = new Int32Array(count).fill(-1);
  const laneEnds = [];
  const laneFirsts = [];
  let overflow = 0;
  for (let k = 0; k < count; k += 1) {
    const i = order[k];
    // The part of a wrapping item past the origin meets the lane's first item.
    const wrapped = circular && ends[i] > length ? ends[i] - length : 0;
    let lane = -1;
    for (let l = 0; l < laneEnds.length; l += 1) {
      if (laneEnds[l] < starts[i] && !(wrapped && wrapped >= laneFirsts[l])) { lane = l; break; }
    }
    if (lane < 0 && laneEnds.length < maxLanes) {
      lane = laneEnds.length;
      laneEnds.push(-Infinity);
      laneFirsts.push(starts[i]);
    }
    if (lane < 0) { overflow += 1; continue; }
    laneEnds[lane] = ends[i];
    lanes[i] = lane;
  }
  return { lanes, laneCount: laneEnds.length, overflow };
}

// Counts per bin of `binCount` equal bins over positions first..last (1-based,
// inclusive). `positionOf(i)` gives the position of item i of `count`; items
// outside the range are left out. Returns a Uint32Array.
export function densityBins(count, positionOf, binCount, first, last) {
  const bins = new Uint32Array(binCount);
  const span = last - first + 1;
  if (span <= 0) return bins;
  for (let i = 0; i < count; i += 1) {
    const position = positionOf(i);
    if (position < first || position > last) continue;
    bins[Math.min(binCount - 1, Math.floor(((position - first) / span) * binCount))] += 1;
  }
  return bins;
}

// The bins of a stretch list by each item's middle, for tracks of stretches.
export function stretchBins(items, length, binCount, first = 1, last = length, keep = () => true) {
  const middles = [];
  for (const item of items) {
    if (!keep(item)) continue;
    const end = item.end < item.start ? item.end + length : item.end;
    const middle = Math.floor((item.start + end) / 2);
    middles.push(middle > length ? middle - length : middle);
  }
  return densityBins(middles.length, (i) => middles[i], binCount, first, last);
}

// The position range of bin `index`, as shown in a density band's tooltip.
export function binRange(index, binCount, first, last) {
  const span = last - first + 1;
  const from = first + Math.floor((index / binCount) * span);
  const to = Math.min(last, first + Math.floor(((index + 1) / binCount) * span) - 1);
  return [from, Math.max(from, to)];
}
