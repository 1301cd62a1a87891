// Sample app built against the host's UI library, written as a compiler emits it (imports in
// the compact form minifiers produce): a counter, to show an app's view reacting to input.
import{useState}from'react';
import { jsx, jsxs } from "react/jsx-runtime";

const button = {
  height: '36px', padding: '0 20px', border: 0, borderRadius: '8px', background: '#4f8cff', color: '#ffffff',
  font: 'inherit', fontWeight: 600, cursor: 'pointer',
};

export function App() {
  const [count, setCount] = useState(0);
  return jsxs('main', {
    style: { display: 'flex', flexDirection: 'column', alignItems: 'flex-start', gap: '12px' },
    children: [
      jsx('button', { id: 'counter-button', type: 'button', style: button, onClick: () => setCount((n) => n + 1), children: 'Count' }),
      jsx('p', { id: 'counter-value', style: { margin: 0, fontSize: '20px' }, children: 'Count: ' + count }),
    ],
  });
}

// Full screen: the same counter drawn with the host's UI kit (`hvsys.ui`), so it looks native.
export function FullScreenContent({ hvsys }) {
  const [count, setCount] = useState(0);
  const { components: { InlineCard, InlineCardHeader, InlineCardBody, Button, Stack }, icons: { Plus }, cn } = hvsys.ui;
  return jsx('main', {
    style: { maxWidth: '480px' },
    children: jsxs(InlineCard, {
      children: [
        jsx(InlineCardHeader, { children: 'Counter' }),
        jsx(InlineCardBody, {
          children: jsxs(Stack, {
            gap: 12,
            className: cn('counter-full', { 'counter-full--used': count > 0 }),
            children: [
              jsxs(Button, { id: 'counter-full-button', onClick: () => setCount((n) => n + 1), children: [jsx(Plus, { size: 16 }), 'Count'] }),
              jsx('p', { id: 'counter-full-value', style: { margin: 0, fontSize: '20px' }, children: 'Count: ' + count }),
            ],
          }),
        }),
      ],
    }),
  });
}
