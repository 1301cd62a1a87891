// Sample provider app: registers a compact chat-header panel from its main view, which also
// runs hidden in the background, so the header button is there without the app being opened.
// The panel rolls a die when it opens and again on request; the full-screen view (reached from
// the navigation rail, which the manifest's navigation_menu asks for) rolls two.
import { useEffect, useState } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';

const PANEL = {
  id: 'dice',
  title: 'Roll Dice',
  icon: 'Dices',
  position: 'after_search',
  displayMode: 'compact',
};

const FACES = ['\u2680', '\u2681', '\u2682', '\u2683', '\u2684', '\u2685'];

function roll() {
  const bytes = new Uint8Array(1);
  // Rejection sampling keeps the six faces equally likely.
  do crypto.getRandomValues(bytes); while (bytes[0] >= 252);
  return (bytes[0] % 6) + 1;
}

export default function Dice({ hvsys }) {
  const { t } = hvsys.i18n;
  const [state, setState] = useState('registering');
  useEffect(() => {
    let live = true;
    hvsys.client.registerExtension('chat_header_inline', Object.assign({}, PANEL, { title: t('button') }))
      .then(() => { if (live) setState('registered'); }, (e) => { if (live) setState(String(e && e.message)); });
    return () => { live = false; };
  }, [hvsys]);
  return jsxs('main', {
    children: [
      jsx('h1', { children: t('title') }),
      jsx('p', { id: 'dice-state', children: state === 'registered' ? t('running') : state }),
    ],
  });
}

const button = {
  height: '32px', padding: '0 16px', border: 0, borderRadius: '8px', background: '#e0823d', color: '#ffffff',
  font: 'inherit', fontWeight: 600, cursor: 'pointer',
};

export function InlinePanelContent({ hvsys }) {
  const { t } = hvsys.i18n;
  const [value, setValue] = useState(roll);
  return jsxs('section', {
    style: { display: 'flex', alignItems: 'center', gap: '16px', padding: '8px 16px' },
    children: [
      jsx('span', { id: 'dice-face', style: { fontSize: '96px', lineHeight: 1, color: '#e0823d' }, children: FACES[value - 1] }),
      jsxs('div', {
        style: { display: 'flex', flexDirection: 'column', gap: '8px' },
        children: [
          jsx('p', { id: 'dice-value', style: { margin: 0, fontSize: '20px' }, children: t('rolled', { value }) }),
          jsx('button', { id: 'dice-roll', type: 'button', style: button, onClick: () => setValue(roll()), children: t('roll') }),
        ],
      }),
    ],
  });
}

export function FullScreenContent({ hvsys }) {
  const { t } = hvsys.i18n;
  const [values, setValues] = useState(() => [roll(), roll()]);
  return jsxs('main', {
    style: { display: 'flex', flexDirection: 'column', alignItems: 'center', gap: '24px', paddingTop: '64px' },
    children: [
      jsx('h1', { style: { margin: 0 }, children: t('title') }),
      jsx('div', {
        id: 'dice-faces', style: { fontSize: '160px', lineHeight: 1, color: '#e0823d' },
        children: values.map((v) => FACES[v - 1]).join(' '),
      }),
      jsx('p', { style: { margin: 0, fontSize: '20px' }, children: t('rolled', { value: values[0] + values[1] }) }),
      jsx('button', { type: 'button', style: button, onClick: () => setValues([roll(), roll()]), children: t('roll') }),
    ],
  });
}
