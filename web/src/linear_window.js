// The stretch of a linear map in view: zoomed by the wheel or the buttons down
// to a few dozen bases (where the bases themselves are drawn) and panned by
// dragging. A window is {from, to}, 1-based inclusive positions.

// The fewest bases a window shows: about 30 px a base on a map 1,000 wide.
export const SMALLEST_SPAN = 30;

export function wholeWindow(length) {
  return { from: 1, to: Math.max(1, length) };
}

// Keeps a window inside 1..length and at least SMALLEST_SPAN bases wide.
export function clampWindow({ from, to }, length) {
  const span = Math.min(length, Math.max(SMALLEST_SPAN, Math.round(to - from + 1)));
  let start = Math.round(from);
  start = Math.max(1, Math.min(start, length - span + 1));
  return { from: start, to: start + span - 1 };
}

// Zooms by `factor` (below 1 zooms in) around `anchor`, which stays where it is.
export function zoomWindow(window, factor, anchor, length) {
  const span = window.to - window.from + 1;
  const next = Math.max(SMALLEST_SPAN, span * factor);
  const share = span > 1 ? (anchor - window.from) / span : 0.5;
  return clampWindow({ from: anchor - share * next, to: anchor - share * next + next - 1 }, length);
}

// Moves the window by `bases` (negative: towards the start).
export function panWindow(window, bases, length) {
  return clampWindow({ from: window.from + bases, to: window.to + bases }, length);
}

export const isWhole = (window, length) => window.from <= 1 && window.to >= length;
