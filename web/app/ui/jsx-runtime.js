// The element factory that compiled markup calls, from the host's copy of the UI library.
const React = globalThis.HvReact;
const runtime = globalThis.HvReactJSXRuntime;
if (!React) {
  console.error('[RU Zav Runtime] HvReact is not available on the global object');
  throw new Error('The UI library is not available on the global object; the app runtime cannot function');
}

// The factory takes the key as its third argument; element creation takes it among the props.
function createWithKey(type, props, key) {
  return React.createElement(type, key === undefined ? props : { ...props, key });
}

let factory = runtime;
if (!runtime || typeof runtime.jsx !== 'function') {
  console.warn('[RU Zav Runtime] HvReactJSXRuntime is missing on the global object; falling back to HvReact.createElement');
  factory = { jsx: createWithKey, jsxs: createWithKey, Fragment: React.Fragment };
}

export const jsx = factory.jsx;
export const jsxs = factory.jsxs;
// Production builds of the factory have no development entry; the plain one takes the same
// leading arguments.
export const jsxDEV = factory.jsxDEV || factory.jsx;
export const Fragment = factory.Fragment;
