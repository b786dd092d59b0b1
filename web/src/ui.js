// Small page helpers shared by the panels: status messages next to actions
// and the cells and buttons of the tables. Nothing here runs on import, so
// the modules that use it load in node too.

import { ApiError } from './api.js';
import { FormatError } from './formats.js';

export const $ = (selector) => document.querySelector(selector);

const statusRuns = new WeakMap();

// Shows progress, then the outcome, next to an action. When two runs share a
// status (an automatic run and a click), only the latest one writes to it.
export async function withStatus(statusId, label, task, button) {
  const status = $(statusId);
  const run = {};
  statusRuns.set(status, run);
  const show = (className, text) => {
    if (statusRuns.get(status) !== run) return;
    status.className = className;
    status.textContent = text;
  };
  show('status busy', `${label}…`);
  const started = performance.now();
  const timer = setInterval(() => {
    show('status busy', `${label}… ${Math.round((performance.now() - started) / 1000)} s`);
  }, 1000);
  if (button) button.disabled = true;
  try {
    const message = await task();
    show('status ok', message ?? '');
    return true;
  } catch (error) {
    show('status error', error instanceof Error ? error.message : String(error));
    if (!(error instanceof FormatError) && !(error instanceof ApiError)) console.error(error);
    return false;
  } finally {
    clearInterval(timer);
    if (button) button.disabled = false;
  }
}

// A button whose click runs `task` with its outcome shown in `statusId`.
export function bind(selector, statusId, label, task) {
  const target = $(selector);
  target.addEventListener('click', (event) => {
    event.preventDefault();
    withStatus(statusId, label, task, target);
  });
}

export function showStatus(statusId, className, text) {
  const status = $(statusId);
  status.className = className;
  status.textContent = text;
}

export function cell(content) {
  const td = document.createElement('td');
  if (content instanceof Node) td.append(content); else td.textContent = String(content ?? '');
  return td;
}

export function button(text, handler, title = '') {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (title) b.title = title;
  b.addEventListener('click', (event) => { event.stopPropagation(); handler(); });
  return b;
}

export const option = (value, label) => Object.assign(document.createElement('option'), { value, textContent: label });

export function swatch(color) {
  const span = document.createElement('span');
  span.className = 'swatch';
  span.style.background = color;
  return span;
}

export function rowActions(...buttons) {
  const span = Object.assign(document.createElement('span'), { className: 'row-actions' });
  span.append(...buttons);
  return span;
}

// A table row of `cells`; a click on it selects start..end on the map.
export function tableRow(cells, { select, start, end } = {}) {
  const row = document.createElement('tr');
  row.append(...cells.map(cell));
  if (select) {
    row.addEventListener('click', () => select({ start, end }, { scroll: true }));
    row.classList.add('clickable');
  }
  return row;
}
