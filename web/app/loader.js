// Loads the app's verified module, which the host serves from memory at the path it names in
// the page address (already rewired to the host's UI library), and renders its main view into
// the page's root with the host's own copy of that library, given the app's `hvsys`.
import React from '/ui/react.js';
import { createRoot } from '/ui/react-dom.js';
import { createHVSys, reportAppError } from '/hvsys.js';

const params = new URLSearchParams(location.search);
const bundle = params.get('bundle') || '';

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

// The view for where the app is shown: a chat's inline panel (`InlinePanelContent`, none
// without it), the full-screen container (`FullScreenContent`, else the older `FullChatPanel`,
// else the main view), or the main view.
export function pickView(module, mode) {
  if (mode === 'inline') return module.InlinePanelContent != null ? module.InlinePanelContent : null;
  if (mode === 'full-screen' || mode === 'full-chat') {
    for (const name of ['FullScreenContent', 'FullChatPanel'])
      if (module[name] != null) return module[name];
  }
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
  let hvsys, placement;
  try {
    placement = await window.hvHost.call('hvsys.placement', {});
    placement = placement && placement.ok ? placement.result : { mode: 'default' };
    hvsys = await createHVSys();
  } catch (e) {
    return fail(messageOf(e));
  }
  const h = React.createElement;
  const view = pickView(module, placement.mode);
  let content;
  if (placement.mode === 'inline') {
    // No room name when the host passes none (the compact panel).
    const props = {
      hvsys, panelId: placement.panelId || '', roomId: placement.roomId || '',
      onClose: () => { window.hvHost.call('hvsys.closeInline', {}); },
    };
    if (placement.roomName) props.roomName = placement.roomName;
    content = view != null ? h(view, props) : h('p', { className: 'hv-inline-unavailable' }, placement.unavailableText || '');
  } else {
    content = h(view, { hvsys: hvsys });
  }
  createRoot(document.getElementById('root')).render(h(RenderFailure, null, h(ReportRendered, null, content)));
}

if (document.documentElement.dataset.surface === 'app') start();
