// The document renderer as apps import it: the host's copy, plus the three entry points of the
// older renderer generation (render, hydrate, unmountComponentAtNode) that bundles built for it
// still call, adapted to the root API with exactly one root per container.
const ReactDOM = globalThis.HvReactDOM;
const missing = ['createRoot', 'hydrateRoot'].filter((name) => !ReactDOM || typeof ReactDOM[name] !== 'function');
if (missing.length) throw new Error('The host renderer lacks ' + missing.join(' and '));

const roots = new WeakMap();

function afterRender(callback) {
  if (typeof callback === 'function') queueMicrotask(() => callback());
}

export const { createRoot, hydrateRoot, createPortal, flushSync } = ReactDOM;

export function render(element, container, callback) {
  let root = roots.get(container);
  if (!root) {
    root = createRoot(container);
    roots.set(container, root);
  }
  // The older renderer rendered synchronously: callers read the container right after.
  flushSync(() => root.render(element));
  afterRender(callback);
  return root;
}

export function hydrate(element, container, callback) {
  let root = roots.get(container);
  if (!root) {
    root = hydrateRoot(container, element);
    roots.set(container, root);
  } else {
    root.render(element);
  }
  afterRender(callback);
  return root;
}

export function unmountComponentAtNode(container) {
  const root = roots.get(container);
  if (!root) return false;
  root.unmount();
  roots.delete(container);
  return true;
}

export default Object.freeze({ ...ReactDOM, render, hydrate, unmountComponentAtNode });
