// The editor's state and who depends on which part of it. A panel subscribes
// to the keys it draws from; a change notifies only the subscribers of the
// keys it names, once per change (or once per batch of changes).

export function createStore(initial) {
  const state = { ...initial };
  const subscribers = [];
  let depth = 0;
  let pending = new Set();

  function notify(keys) {
    for (const subscriber of subscribers.slice()) {
      if (subscriber.keys.some((key) => keys.has(key))) subscriber.redraw(state);
    }
  }

  function changed(keys) {
    if (depth > 0) {
      for (const key of keys) pending.add(key);
      return;
    }
    notify(new Set(keys));
  }

  return {
    // The live state: read it freely, change it only through set().
    state,
    // Assigns the members of `patch` and tells everyone who depends on them,
    // also when a member keeps its value (the history changes in place).
    set(patch) {
      Object.assign(state, patch);
      changed(Object.keys(patch));
    },
    // Calls `redraw(state)` after every change to one of `keys`.
    subscribe(keys, redraw) {
      const subscriber = { keys, redraw };
      subscribers.push(subscriber);
      return () => subscribers.splice(subscribers.indexOf(subscriber), 1);
    },
    // Runs `task` and tells each subscriber once, at the end, about every
    // change made during it.
    batch(task) {
      depth += 1;
      try {
        return task();
      } finally {
        depth -= 1;
        if (depth === 0 && pending.size) {
          const keys = pending;
          pending = new Set();
          notify(keys);
        }
      }
    },
  };
}
