// Analysis answers kept through an edit until the service answers for the
// edited sequence: an edit is `count` bases inserted at gap `gap` (after base
// `gap`), or with a negative count the bases removed after it. What lies
// before the edit stays, what lies after it moves with it, and what touches
// the edited stretch is dropped, as is anything across the origin of a
// circular map (start > end), which the new answer places again.

// Whether the stretch start..end (start <= end) touches the edit.
export function touchesEdit(start, end, gap, count) {
  if (count < 0) return end > gap && start <= gap - count;
  return start <= gap && end > gap;
}

// A position moved with the edit; one inside a removed stretch lands where
// the stretch was.
export function movedPosition(value, gap, count) {
  if (value <= gap) return value;
  return count < 0 && value <= gap - count ? gap + 1 : value + count;
}

// The items (with 1-based `start` and `end`) that the edit leaves whole,
// moved; `adjust(moved, item, after)` may correct other members (`after`: the
// item lies after the edit).
export function shiftItems(items, { gap, count }, adjust = (moved) => moved) {
  const kept = [];
  for (const item of items ?? []) {
    if (item.start > item.end || touchesEdit(item.start, item.end, gap, count)) continue;
    const after = item.start > gap;
    const moved = after ? { ...item, start: item.start + count, end: item.end + count } : item;
    kept.push(adjust(moved, item, after));
  }
  return kept;
}
