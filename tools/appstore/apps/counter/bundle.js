// Sample app: a counter, to show an app's view reacting to input.
export function App({ root }) {
  let count = 0;
  const label = document.createElement('p');
  label.id = 'counter-value';
  const button = document.createElement('button');
  button.textContent = 'Count';
  const render = () => { label.textContent = 'Count: ' + count; };
  button.addEventListener('click', () => { count += 1; render(); });
  render();
  root.append(label, button);
}
