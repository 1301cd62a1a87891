// Sample app of the development catalogue: notes kept as messages of the user's vault room,
// which the host makes sure of before this app loads (its ID is in the pointer account data).
// The room is end-to-end encrypted, so the notes are too, on every device.
import { useCallback, useEffect, useState } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';

const POINTER = 'hvsys.notes.vault.v1';
const field = {
  height: '36px', width: '360px', boxSizing: 'border-box', padding: '0 12px', borderRadius: '8px',
  border: '1px solid rgba(127,127,127,0.4)', background: 'transparent', color: 'inherit', font: 'inherit',
};
const button = {
  height: '36px', padding: '0 20px', border: 0, borderRadius: '8px', background: '#4f8cff', color: '#ffffff',
  font: 'inherit', fontWeight: 600, cursor: 'pointer', marginLeft: '8px',
};
const card = { borderRadius: '12px', padding: '12px 16px', margin: '12px 0 0 0' };

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The vault room once the client knows it (a new one arrives with the next sync).
async function vaultRoom(matrix) {
  const pointer = await matrix.accountData.get(POINTER);
  const roomId = pointer && typeof pointer.roomId === 'string' ? pointer.roomId : null;
  if (!roomId) return null;
  for (let i = 0; i < 60; i++) {
    if (await matrix.rooms.getInfo(roomId)) return roomId;
    await pause(500);
  }
  return null;
}

export default function Notes({ hvsys }) {
  const [roomId, setRoomId] = useState(undefined);
  const [notes, setNotes] = useState([]);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState('');
  const reload = useCallback(async (id) => {
    const events = await hvsys.matrix.messages.read(id, 100);
    setNotes(events.filter((e) => e.type === 'm.room.message' && typeof e.content.body === 'string'));
  }, [hvsys]);
  useEffect(() => {
    let live = true;
    if (!hvsys.matrix) { setRoomId(null); return undefined; }
    let timer = null;
    vaultRoom(hvsys.matrix).then(async (id) => {
      if (!live) return;
      setRoomId(id);
      if (!id) return;
      await reload(id);
      // Notes written here arrive with the next sync, those of other devices too.
      timer = setInterval(() => { reload(id).catch(() => {}); }, 2000);
    }).catch((e) => live && setError(String(e && e.message ? e.message : e)));
    return () => {
      live = false;
      if (timer) clearInterval(timer);
    };
  }, [hvsys, reload]);
  const add = async (event) => {
    event.preventDefault();
    const body = draft.trim();
    if (!body || !roomId) return;
    try {
      await hvsys.matrix.messages.send(roomId, { msgtype: 'm.text', body });
      setDraft('');
      await reload(roomId);
    } catch (e) {
      setError(String(e && e.message ? e.message : e));
    }
  };
  const ready = typeof roomId === 'string';
  return jsxs('main', {
    style: { maxWidth: '640px' },
    children: [
      jsxs('form', {
        onSubmit: add,
        style: { display: 'flex', margin: 0 },
        children: [
          jsx('input', {
            id: 'notes-draft', 'aria-label': 'New note', placeholder: 'Write a note…', style: field, value: draft,
            disabled: !ready, autoFocus: true, onChange: (e) => setDraft(e.target.value),
          }),
          jsx('button', { type: 'submit', style: button, disabled: !ready, children: 'Add note' }),
        ],
      }),
      jsx('div', {
        id: 'notes-vault',
        style: ready ? { ...card, background: '#16a34a', color: '#ffffff', fontWeight: 600 } : { ...card, background: 'rgba(127,127,127,0.08)' },
        children: roomId === undefined ? 'Opening your vault…' : ready ? 'Your vault is end-to-end encrypted' : 'No vault room',
      }),
      error ? jsx('p', { id: 'notes-error', style: { color: '#f87171' }, children: error }) : null,
      jsx('ul', {
        id: 'notes-list',
        style: { paddingLeft: '18px' },
        children: notes.slice().reverse().map((n) => jsx('li', { style: { margin: '6px 0' }, children: n.content.body }, n.eventId)),
      }),
    ],
  });
}
