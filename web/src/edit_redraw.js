// Drawings that may follow an edit a moment later. A typed base or a deletion
// shows first in the sequence view; the map and the feature table, which a
// few bases barely change, are drawn again once the page is idle (at most
// EDIT_REDRAW_WAIT_MS later), once for a run of keystrokes. Any other change
// (a selection, new answers, another map) draws them at once.

export const EDIT_REDRAW_WAIT_MS = 150;

const whenIdle = (task) => (typeof requestIdleCallback === 'function'
  ? requestIdleCallback(task, { timeout: EDIT_REDRAW_WAIT_MS })
  : setTimeout(task, 0));
const cancelIdle = (handle) => (typeof cancelIdleCallback === 'function' ? cancelIdleCallback(handle) : clearTimeout(handle));

// `draw(state)` as a store subscriber that waits for the idle page after an
// edit of the sequence it last drew; `redraw()` draws at once.
export function deferredAfterEdits(session, draw) {
  let drawn = { history: null, sequence: null };
  let pending = null;
  const redraw = () => {
    if (pending !== null) cancelIdle(pending);
    pending = null;
    drawn = { history: session.state.history, sequence: session.plasmid().sequence };
    return draw(session.state);
  };
  const onChange = (state) => {
    const edited = drawn.history === state.history && drawn.sequence !== session.plasmid().sequence;
    if (!edited) redraw();
    else if (pending === null) pending = whenIdle(redraw);
  };
  return { onChange, redraw };
}
