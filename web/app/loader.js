// Loads the app's verified module, which the host serves from memory at the path it names in
// the page address, and hands its main view the page's root element.
const params = new URLSearchParams(location.search);
const bundle = params.get('bundle') || '';
const appId = location.host;

function fail(message) {
  window.hvHost.call('appFailed', { message: String(message) });
}

async function start() {
  if (!bundle.startsWith('/bundle/')) return fail('No verified bundle');
  let module;
  try {
    module = await import(bundle);
  } catch (e) {
    return fail(e && e.message ? e.message : e);
  }
  await window.hvHost.call('bundleEvaluated', { exports: Object.keys(module) });
  const view = module.default || module.Browser || module.App;
  if (typeof view !== 'function') return;
  const hvsys = Object.freeze({ appId: appId });
  try {
    view({ hvsys: hvsys, root: document.getElementById('root') });
  } catch (e) {
    return fail(e && e.message ? e.message : e);
  }
  window.hvHost.call('appRendered', {});
}

if (document.documentElement.dataset.surface === 'app') start();
