// The map: its toolbar (name, topology, shape, track switches; the enzyme
// field belongs to the enzyme chooser), the circular or linear drawing of the
// features and every analysis track, details on hover, and selecting by click
// or drag.

import { drawMap, linearPosition, selectionMarkup, selectionMatters } from '../draw.js';
import { deferredAfterEdits } from '../edit_redraw.js';
import { positionAtPoint } from '../geometry.js';
import { clampWindow, isWhole, panWindow, wholeWindow, zoomWindow } from '../linear_window.js';
import { trackById } from '../tracks/index.js';
import { $ } from '../ui.js';

// On a circular map the drag is followed round the circle, so a drag over
// the origin selects across it (start > end) rather than the rest of the map.
export function dragSelection(drag, position, circular, length) {
  if (!circular) return { start: Math.min(drag.from, position), end: Math.max(drag.from, position) };
  let step = position - (drag.last ?? drag.from);
  if (step > length / 2) step -= length;
  if (step < -length / 2) step += length;
  drag.turned = Math.max(-(length - 1), Math.min(length - 1, (drag.turned ?? 0) + step));
  drag.last = position;
  const wrap = (p) => ((p - 1 + length) % length) + 1;
  return drag.turned >= 0
    ? { start: drag.from, end: wrap(drag.from + drag.turned) }
    : { start: wrap(drag.from + drag.turned), end: drag.from };
}

function svgPoint(svg, event) {
  const point = svg.createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  return point.matrixTransform(svg.getScreenCTM().inverse());
}

// The window a linear drawing shows, as its data attributes say.
const drawnWindow = (svg) => ({ from: Number(svg.dataset.from), to: Number(svg.dataset.to) });

function mapPosition(svg, event, length) {
  const { x, y } = svgPoint(svg, event);
  if (svg.classList.contains('circular')) return positionAtPoint(0, 0, x, y, length);
  return linearPosition(x, length, drawnWindow(svg));
}

// The linear map's window for the current sequence (an edit may have shortened it).
export function linearWindowOf(state, length) {
  return state.linearWindow ? clampWindow(state.linearWindow, length) : wholeWindow(length);
}

// The keys of the store that the drawing depends on.
export function mapDependencies(tracks) {
  return ['history', 'shape', 'tracks', 'enzymeFilter', 'selection', 'search', 'linearWindow', ...tracks.map((track) => track.stateKey)];
}

export function mapView(session) {
  const { state, tracks } = session;
  const plasmid = session.plasmid();
  const shape = state.shape !== 'auto' ? state.shape : (plasmid.topology === 'linear' ? 'linear' : 'circular');
  return {
    plasmid,
    shape,
    tracks: state.tracks,
    trackList: tracks,
    analyses: Object.fromEntries(tracks.map((track) => [track.id, state[track.stateKey]])),
    enzymeFilter: state.enzymeFilter,
    selection: session.selectionRange() ?? session.currentSearchHit(),
    window: linearWindowOf(state, plasmid.sequence.length),
  };
}

function mountToolbar(session) {
  const { store, tracks } = session;
  const features = document.querySelector('[data-track="features"]').closest('label');
  // One switch per analysis track, after the features' own.
  const switches = tracks.map((track) => {
    const label = document.createElement('label');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox', checked: true });
    box.dataset.track = track.id;
    label.append(box, ` ${track.label}`);
    return label;
  });
  features.after(...switches);
  for (const box of document.querySelectorAll('[data-track]')) {
    box.addEventListener('change', () => store.set({ tracks: { ...store.state.tracks, [box.dataset.track]: box.checked } }));
  }
  $('#plasmid-name').addEventListener('change', (event) => {
    const name = event.target.value.trim() || 'Untitled';
    session.applyEdit((p) => ({ ...p, name }), { keepAnalyses: true });
  });
  $('#topology').addEventListener('change', (event) => session.setTopology(event.target.value));
  $('#map-shape').addEventListener('change', (event) => store.set({ shape: event.target.value }));
  store.subscribe(['history'], () => {
    $('#plasmid-name').value = session.plasmid().name;
    $('#topology').value = session.plasmid().topology;
  });
}

function itemStretch(session, kind, index) {
  if (kind === 'features') return session.plasmid().features[index];
  const track = trackById(kind, session.tracks);
  const items = track ? session.state[track.stateKey] : undefined;
  if (!items) return undefined;
  return track.itemAt ? track.itemAt(items, index) : items[index];
}

function wirePointer(session, container) {
  const tooltip = $('#tooltip');
  const length = () => session.plasmid().sequence.length;
  let drag = null;
  container.addEventListener('mousemove', (event) => {
    const target = event.target.closest('[data-kind]');
    const title = target?.querySelector('title')?.textContent ?? (target ? target.textContent : '');
    if (title) {
      tooltip.hidden = false;
      tooltip.textContent = title;
      tooltip.style.left = `${event.clientX + 12}px`;
      tooltip.style.top = `${event.clientY + 12}px`;
    } else tooltip.hidden = true;
    if (drag) {
      const svg = container.querySelector('svg');
      const position = mapPosition(svg, event, length());
      if (position !== drag.from || drag.moved) {
        drag.moved = true;
        session.select(dragSelection(drag, position, svg.classList.contains('circular'), length()));
      }
    }
  });
  container.addEventListener('mouseleave', () => { tooltip.hidden = true; });
  // The wheel zooms a linear map around the base under the pointer; a
  // sideways wheel (or the wheel with Shift) pans it.
  container.addEventListener('wheel', (event) => {
    const svg = container.querySelector('svg.linear');
    if (!svg) return;
    event.preventDefault();
    const current = drawnWindow(svg);
    const span = current.to - current.from + 1;
    const sideways = event.shiftKey ? event.deltaY : event.deltaX;
    if (Math.abs(sideways) > Math.abs(event.shiftKey ? 0 : event.deltaY)) {
      session.store.set({ linearWindow: panWindow(current, Math.sign(sideways) * Math.max(1, Math.round(span / 10)), length()) });
      return;
    }
    const anchor = mapPosition(svg, event, length());
    session.store.set({ linearWindow: zoomWindow(current, event.deltaY > 0 ? 1.25 : 0.8, anchor, length()) });
  }, { passive: false });
  container.addEventListener('mousedown', (event) => {
    const svg = container.querySelector('svg');
    if (!svg || !session.plasmid().sequence || event.button !== 0) return;
    event.preventDefault();
    drag = { from: mapPosition(svg, event, length()), moved: false, target: event.target.closest('[data-kind]') };
  });
  window.addEventListener('mouseup', () => {
    if (!drag) return;
    const { moved, target } = drag;
    drag = null;
    if (moved) return;
    if (!target) {
      session.select(null);
      return;
    }
    const index = Number(target.dataset.index);
    const item = itemStretch(session, target.dataset.kind, index);
    if (item) session.select({ start: item.start, end: item.end }, { scroll: true });
    if (target.dataset.kind === 'features') session.store.set({ highlightedFeature: index });
  });
}

// The zoom and pan buttons of the linear map.
function mountZoom(session) {
  const { store } = session;
  const length = () => session.plasmid().sequence.length;
  const current = () => linearWindowOf(store.state, length());
  const middle = (window) => (window.from + window.to) / 2;
  const actions = {
    '#zoom-in': () => zoomWindow(current(), 0.5, middle(current()), length()),
    '#zoom-out': () => zoomWindow(current(), 2, middle(current()), length()),
    '#pan-left': () => panWindow(current(), -Math.round((current().to - current().from + 1) / 2), length()),
    '#pan-right': () => panWindow(current(), Math.round((current().to - current().from + 1) / 2), length()),
    '#zoom-all': () => null,
  };
  for (const [selector, next] of Object.entries(actions)) {
    $(selector).addEventListener('click', () => {
      const window = next();
      store.set({ linearWindow: window && !isWhole(window, length()) ? window : null });
    });
  }
  store.subscribe(['shape', 'history'], () => {
    $('.map-zoom').hidden = mapView(session).shape !== 'linear';
  });
}

// What the drawing shows apart from the selection: when none of it changed,
// a new selection redraws only its own layer.
function drawnInputs(view, state) {
  return [view.plasmid, view.shape, view.tracks, view.enzymeFilter, state.linearWindow, ...Object.values(view.analyses)];
}

const sameInputs = (a, b) => Boolean(a) && a.length === b.length && a.every((value, i) => value === b[i]);

export function mountMap(session) {
  const container = $('#map');
  let drawn = null;
  const redrawSelection = (view) => {
    const layer = container.querySelector('svg .selection-layer');
    if (!layer) return false;
    const place = Object.fromEntries(Object.entries(layer.dataset).map(([key, value]) => [key, Number(value)]));
    layer.innerHTML = selectionMarkup(place, view);
    return true;
  };
  const { onChange, redraw } = deferredAfterEdits(session, () => {
    const started = performance.now();
    const view = mapView(session);
    const inputs = drawnInputs(view, session.state);
    const onlySelection = drawn && sameInputs(drawn.inputs, inputs)
      && !selectionMatters(view, drawn.selection) && !selectionMatters(view, view.selection);
    if (!onlySelection || !redrawSelection(view)) container.innerHTML = drawMap(view);
    drawn = { inputs, selection: view.selection };
    session.state.lastDrawMs = performance.now() - started;
    container.dataset.drawMs = session.state.lastDrawMs.toFixed(1);
    return session.state.lastDrawMs;
  });
  mountToolbar(session);
  mountZoom(session);
  wirePointer(session, container);
  session.store.subscribe(mapDependencies(session.tracks), onChange);
  // Draws the whole map again, whatever changed.
  return { redraw: () => { drawn = null; return redraw(); } };
}
