// Work that must not freeze the page: long loops run in slices that give the
// page back between them, and background refreshes keep only the latest run.

export class Cancelled extends Error {
  constructor() {
    super('cancelled');
    this.cancelled = true;
  }
}

// Resolves on the next turn of the event loop, after pending input and
// rendering (a message, unlike a timer, is not clamped to 4 ms).
export function yieldToPage() {
  return new Promise((resolve) => {
    if (typeof MessageChannel === 'undefined') { setTimeout(resolve, 0); return; }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
    channel.port2.postMessage(null);
  });
}

// Calls step(i) for i = 0 .. count - 1, yielding to the page whenever a slice
// has run for `budgetMs`. Throws Cancelled once `signal` is aborted.
export async function forEachInSlices(count, step, { budgetMs = 8, signal } = {}) {
  let sliceStart = performance.now();
  for (let i = 0; i < count; i += 1) {
    step(i);
    if ((i & 255) === 255 && performance.now() - sliceStart > budgetMs) {
      await yieldToPage();
      if (signal?.aborted) throw new Cancelled();
      sliceStart = performance.now();
    }
  }
}

// A refresh that runs in the background after the last request for it: a new
// request within `delayMs` restarts the wait, and a run still going when a new
// one starts is told to stop through its signal; its answer is never used.
export class LatestTask {
  constructor(run, { delayMs = 300 } = {}) {
    this.run = run;
    this.delayMs = delayMs;
    this.timer = 0;
    this.controller = null;
    this.settleWaiting = null;
  }

  // Schedules a run; resolves with its result, or with undefined when a later
  // request or `cancel` replaced it.
  request(...args) {
    this.cancel();
    const controller = new AbortController();
    this.controller = controller;
    return new Promise((resolve, reject) => {
      this.settleWaiting = () => resolve(undefined);
      this.timer = setTimeout(async () => {
        this.settleWaiting = null;
        try {
          const result = await this.run(controller.signal, ...args);
          resolve(controller.signal.aborted ? undefined : result);
        } catch (error) {
          if (controller.signal.aborted || error?.cancelled) resolve(undefined); else reject(error);
        }
      }, this.delayMs);
    });
  }

  cancel() {
    clearTimeout(this.timer);
    this.settleWaiting?.();
    this.settleWaiting = null;
    this.controller?.abort();
    this.controller = null;
  }
}
