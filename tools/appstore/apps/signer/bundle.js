// Sample app: asks the host to sign a note with this device's key (the user allows or denies it
// in the host's dialog), then has the host check the signature against the device's published
// key. The app never sees a key, only the signature and the answer.
import { useEffect, useState } from 'react';
import { jsx, jsxs, Fragment } from 'react/jsx-runtime';

const NOTE = 'Sign Check was here';

export default function SignCheck({ hvsys }) {
  const [state, setState] = useState({ step: 'asking' });
  useEffect(() => {
    let live = true;
    (async () => {
      if (!hvsys.crypto) return setState({ step: 'failed', error: 'No encryption in this client' });
      try {
        const signed = await hvsys.crypto.sign({ data: NOTE });
        const check = await hvsys.crypto.verify({ data: NOTE, signature: signed.signature, userId: signed.userId, deviceId: signed.deviceId });
        if (live) setState(check.valid ? { step: 'verified', deviceId: signed.deviceId } : { step: 'failed', error: check.error || 'Signature not valid' });
      } catch (e) {
        if (live) setState({ step: 'failed', error: e.message });
      }
    })();
    return () => { live = false; };
  }, [hvsys]);
  const text = state.step === 'asking' ? 'Asking to sign a note...'
    : state.step === 'verified' ? 'Signature verified' : state.error;
  return jsxs(Fragment, {
    children: [
      jsx('h1', { id: 'signer-title', children: 'Sign Check' }),
      jsx('p', { id: 'signer-note', children: 'Note: ' + NOTE }),
      jsx('p', {
        id: 'signer-result',
        style: { fontSize: '28px', fontWeight: 600, color: state.step === 'asking' ? undefined : state.step === 'verified' ? '#16a34a' : '#dc2626' },
        children: text,
      }),
      state.deviceId ? jsx('p', { id: 'signer-device', children: 'Signed by device ' + state.deviceId }) : null,
    ],
  });
}
