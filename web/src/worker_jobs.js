// Jobs for a worker of the page: each message carries an id, the worker
// answers {id, result} or {id, error: {message, ...}}. Without workers (node,
// or a page that refuses them), or when the worker's script fails to load,
// a job runs in place instead.

export function workerJobs(url, toError) {
  let worker = null;
  let failed = false;
  let nextId = 1;
  const waiting = new Map();

  function giveUp() {
    failed = true;
    worker = null;
    const jobs = [...waiting.values()];
    waiting.clear();
    for (const job of jobs) job.inPlace();
  }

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
    // A script that cannot be loaded or run leaves its jobs to the page.
    worker.addEventListener('error', (event) => { event.preventDefault(); giveUp(); });
    return worker;
  }

  // The worker's result for `message`, or `inPlace()`'s when it has none.
  return function run(message, inPlace) {
    const target = thread();
    if (!target) return Promise.resolve().then(inPlace);
    return new Promise((resolve, reject) => {
      const id = nextId++;
      const job = { resolve, reject, inPlace: () => Promise.resolve().then(inPlace).then(resolve, reject) };
      waiting.set(id, job);
      target.postMessage({ ...message, id });
    });
  };
}
