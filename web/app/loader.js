// Loads the app's verified module, which the host serves from memory at the path it names in
// the page address (already rewired to the host's UI library), and renders its main view into
// the page's root with the host's own copy of that library, given the app's `hvsys`.
import React from '/ui/react.js';
import { createRoot } from '/ui/react-dom.js';
import { createHVSys, reportAppError } from '/hvsys.js';

const params = new URLSearchParams(location.search);
const bundle = params.get('bundle') || '';
const fullScreen = params.get('mode') === 'full-screen';

function messageOf(e) {
  return String(e && e.message ? e.message : e);
}

function fail(message) {
  window.hvHost.call('appFailed', { message: String(message) });
}

// The main view is the first of these exports that the bundle has; any component kind counts
// (functions, classes, memo and forward-ref objects).
export function pickMainView(module) {
  for (const name of ['default', 'Browser', 'App'])
    if (module[name] != null) return module[name];
  return null;
}

// Full screen shows the app's full-screen view (the older export name second) when it has one,
// else its main view.
export function pickView(module, full) {
  if (full)
    for (const name of ['FullScreenContent', 'FullChatPanel'])
      if (module[name] != null) return module[name];
  return pickMainView(module);
}

// A view that throws while rendering: the host shows its error boundary in place of the page.
class RenderFailure extends React.Component {
  constructor(props) {
    super(props);
    this.state = { failed: false };
  }
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error) {
    reportAppError(error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

// Its effect runs after the app's view and its own effects committed.
function ReportRendered({ children }) {
  React.useEffect(() => {
    window.hvHost.call('appRendered', {});
  }, []);
  return children;
}

async function start() {
  if (!bundle.startsWith('/bundle/')) return fail('No verified bundle');
  let module;
  try {
    module = await import(bundle);
  } catch (e) {
    return fail(messageOf(e));
  }
  await window.hvHost.call('bundleEvaluated', { exports: Object.keys(module) });
  if (pickMainView(module) == null) return;
  const view = pickView(module, fullScreen);
  let hvsys;
  try {
    hvsys = await createHVSys();
  } catch (e) {
    return fail(messageOf(e));
  }
  const h = React.createElement;
  createRoot(document.getElementById('root')).render(
    h(RenderFailure, null, h(ReportRendered, null, h(view, { hvsys: hvsys }))));
}

if (document.documentElement.dataset.surface === 'app') start();
