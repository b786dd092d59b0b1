// Jobs for a worker of the page: each message carries an id, the worker
// answers {id, result} or {id, error: {message, ...}}. Without workers (node,
// or a page that refuses them) `run` answers null and the caller works in place.

export function workerJobs(url, toError) {
  let worker = null;
  let failed = false;
  let nextId = 1;
  const waiting = new Map();

  function thread() {
    if (worker || failed || typeof Worker === 'undefined') return worker;
    try {
      worker = new Worker(url(), { type: 'module' });
    } catch {
      failed = true;
      return null;
    }
    worker.addEventListener('message', ({ data }) => {
      const job = waiting.get(data.id);
      if (!job) return;
      waiting.delete(data.id);
      if (data.error) job.reject(toError(data.error));
      else job.resolve(data.result);
    });
    return worker;
  }

  // A promise of the worker's result, or null when there is no worker.
  return function run(message, transfer = []) {
    const target = thread();
    if (!target) return null;
    return new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      target.postMessage({ ...message, id }, transfer);
    });
  };
}
