// The UI library as apps import it: the host's own copy, so an app's views join the host's
// view tree and share its rendering state. Bundles' imports of the library are rewired here.
const React = globalThis.HvReact;
if (!React) {
  console.error('[RU Zav Runtime] HvReact is not available on the global object');
  throw new Error('The UI library is not available on the global object; the app runtime cannot function');
}
export default React;
export const {
  Children, Component, Fragment, Profiler, PureComponent, StrictMode, Suspense,
  cloneElement, createContext, createElement, createFactory, createRef, forwardRef, isValidElement,
  lazy, memo, startTransition, useCallback, useContext, useDebugValue, useDeferredValue, useEffect,
  useId, useImperativeHandle, useInsertionEffect, useLayoutEffect, useMemo, useReducer, useRef,
  useState, useSyncExternalStore, useTransition, version,
} = React;
