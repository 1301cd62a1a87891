// Sample app: greets the user and shows which app origin it runs in.
import { jsx, jsxs, Fragment } from 'react/jsx-runtime';

export default function Hello({ hvsys }) {
  return jsxs(Fragment, {
    children: [
      jsx('h1', { id: 'hello-title', children: 'Hello from a signed app' }),
      jsx('p', { children: 'Running as ' + hvsys.appId + ', verified before it ran.' }),
      jsx('a', { href: 'https://example.org/', target: '_blank', children: 'Open example.org in the browser' }),
    ],
  });
}
