// Sample app: greets the user and shows which app origin it runs in.
export default function Hello({ hvsys, root }) {
  const title = document.createElement('h1');
  title.textContent = 'Hello from a signed app';
  title.id = 'hello-title';
  const origin = document.createElement('p');
  origin.textContent = 'Running as ' + hvsys.appId + ', verified before it ran.';
  const link = document.createElement('a');
  link.href = 'https://example.org/';
  link.target = '_blank';
  link.textContent = 'Open example.org in the browser';
  root.append(title, origin, link);
}
