// Sample app: shows what an app sees through hvsys (its user, language and permissions) and
// asks for a permission its install did not grant. The token itself is never shown.
import { useEffect, useState } from 'react';
import { jsx, jsxs, Fragment } from 'react/jsx-runtime';

export default function HostTour({ hvsys }) {
  const { t } = hvsys.i18n;
  const [granted, setGranted] = useState(null);
  const [signedIn, setSignedIn] = useState(null);
  useEffect(() => {
    let live = true;
    hvsys.permissions.request('network.gateway').then(async (answer) => {
      if (!live) return;
      setGranted(answer);
      if (answer) {
        const token = await hvsys.auth.getToken();
        if (live) setSignedIn(!!token);
      }
    });
    return () => { live = false; };
  }, [hvsys]);
  const result = granted === null ? t('gateway.asking') : t(granted ? 'gateway.granted' : 'gateway.denied');
  return jsxs(Fragment, {
    children: [
      jsx('h1', { id: 'tour-title', children: t('title') }),
      jsx('p', { id: 'tour-greeting', children: t('greeting', { name: hvsys.user.displayName || hvsys.user.userId || '?' }) }),
      jsx('p', { id: 'tour-language', children: t('language', { language: hvsys.i18n.language }) }),
      jsx('p', {
        id: 'tour-result',
        style: { fontSize: '28px', fontWeight: 600, color: granted === null ? undefined : granted ? '#16a34a' : '#dc2626' },
        children: result,
      }),
      signedIn === null ? null : jsx('p', { id: 'tour-token', children: t('gateway.token', { state: signedIn ? 'yes' : 'no' }) }),
    ],
  });
}
