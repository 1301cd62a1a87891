// Sample app of the development catalogue: reads the last messages of the user's rooms through
// hvsys.matrix and keeps the newest one in its own storage, so the next start shows what it
// remembered. Needs the rooms and messages read permissions and storage read and write.
import { useEffect, useState } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';

const SHOWN = 5;
const card = { background: 'rgba(127,127,127,0.08)', borderRadius: '12px', padding: '12px 16px', margin: '0 0 12px 0' };

// The room whose newest message is the most recent, with its last messages, oldest first.
async function latestRoom(matrix) {
  let best = null;
  for (const room of await matrix.rooms.list()) {
    const events = await matrix.messages.read(room.roomId, 20);
    const messages = events.filter((e) => e.type === 'm.room.message' && typeof e.content.body === 'string');
    if (!messages.length) continue;
    const newest = messages[messages.length - 1];
    if (!best || newest.timestamp > best.newest.timestamp) best = { room, messages: messages.slice(-SHOWN), newest };
  }
  return best;
}

export default function RoomDigest({ hvsys }) {
  const [remembered, setRemembered] = useState(undefined);
  const [digest, setDigest] = useState(null);
  const [status, setStatus] = useState('Reading your rooms…');
  useEffect(() => {
    let live = true;
    (async () => {
      const before = await hvsys.storage.get('lastMessage');
      if (live) setRemembered(before);
      if (!hvsys.matrix) return live && setStatus('Not signed in');
      const found = await latestRoom(hvsys.matrix);
      if (!live) return;
      if (!found) return setStatus('No messages yet');
      setDigest(found);
      await hvsys.storage.set('lastMessage', found.newest.content.body);
      await hvsys.storage.set('lastRoom', found.room.name);
      if (live) setStatus('Saved the newest message on this device');
    })().catch((e) => live && setStatus('Failed: ' + (e && e.message ? e.message : String(e))));
    return () => { live = false; };
  }, [hvsys]);
  return jsxs('main', {
    style: { maxWidth: '640px' },
    children: [
      jsx('h1', { style: { fontSize: '22px', margin: '0 0 12px 0' }, children: 'Room Digest' }),
      remembered
        ? jsxs('div', {
          id: 'digest-remembered',
          style: { ...card, background: '#16a34a', color: '#ffffff', fontWeight: 600 },
          children: ['Remembered from last time: ', remembered],
        })
        : jsx('div', { id: 'digest-remembered', style: card, children: remembered === null ? 'Nothing remembered yet' : '…' }),
      digest
        ? jsxs('section', {
          style: card,
          children: [
            jsx('h2', { style: { fontSize: '16px', margin: '0 0 8px 0' }, children: digest.room.name }),
            jsx('ul', {
              id: 'digest-messages',
              style: { margin: 0, paddingLeft: '18px' },
              children: digest.messages.map((m) => jsxs('li', { children: [jsx('b', { children: m.sender }), ': ', m.content.body] }, m.eventId)),
            }),
          ],
        })
        : null,
      jsx('p', { id: 'digest-status', style: { opacity: 0.75 }, children: status }),
    ],
  });
}
