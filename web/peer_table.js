// peer_table.js - the peers of one group as a table that stays quick with
// thousands of them: search (name, location, end point), sort by column,
// filter by country or location, and one page of rows at a time under a
// head that stays in view. Every row button is named for its peer.
import { h, clear, breakable, focusKeyOf, focusByKey, plural } from './dom.js';
import { tunnelState } from './tunnel.js';

const PAGE_SIZE = 100;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

const SORT_KEYS = {
  name: (peer) => peer.name || '',
  location: (peer) => peer.location || '',
  end_point: (peer) => peer.end_point || '',
  address: (peer) => peer.address_v4 || '',
};

// "Sweden, Gothenburg" -> "Sweden".
function countryOf(location) {
  const comma = location.indexOf(',');
  return comma < 0 ? location : location.slice(0, comma);
}

// Names that tell the rows apart for screen readers: the peer's name, with
// its end point (or number) added where two peers share a name.
function rowLabels(peers) {
  const count = (key) => peers.reduce((counts, peer) => counts.set(key(peer), (counts.get(key(peer)) || 0) + 1), new Map());
  const byName = count((peer) => peer.name || '');
  const withEnd = (peer) => `${peer.name || ''} (${peer.end_point || `peer ${peer.peer_id}`})`;
  const byNameAndEnd = count(withEnd);
  return peers.map((peer) => {
    const name = peer.name || `Peer ${peer.peer_id}`;
    if (byName.get(peer.name || '') === 1) return name;
    return byNameAndEnd.get(withEnd(peer)) === 1 ? withEnd(peer) : `${name} (peer ${peer.peer_id})`;
  });
}

// The table's view of one group (search, sort, filter, page) lives on as
// long as the page, so that drawing the group anew keeps it.
function viewOf(app, group) {
  if (!app.peerViews.has(group.group_id)) {
    app.peerViews.set(group.group_id, { query: '', sort: '', descending: false, place: '', page: 0 });
  }
  return app.peerViews.get(group.group_id);
}

function placeSelect(entries, view) {
  const countries = new Map();
  for (const { peer } of entries) {
    if (!peer.location) continue;
    const country = countryOf(peer.location);
    if (!countries.has(country)) countries.set(country, new Map());
    const places = countries.get(country);
    places.set(peer.location, (places.get(peer.location) || 0) + 1);
  }
  if (!countries.size) return null;
  const names = [...countries.keys()].sort(collator.compare);
  const select = h('select', { id: 'peer-place', 'aria-label': 'Show the peers of a country or location' },
    h('option', { value: '' }, 'All locations'),
    names.map((country) => {
      const places = countries.get(country);
      const total = [...places.values()].reduce((sum, value) => sum + value, 0);
      return h('optgroup', { label: country },
        h('option', { value: `country:${country}` }, `All of ${country} (${total})`),
        [...places.keys()].sort(collator.compare).map((place) => h('option', { value: `place:${place}` },
          `${place.slice(country.length + 2) || place} (${places.get(place)})`)));
    }));
  select.value = view.place;
  if (select.value !== view.place) view.place = '';
  return select;
}

function matchesPlace(peer, place) {
  if (!place) return true;
  const location = peer.location || '';
  if (place.startsWith('country:')) return location && countryOf(location) === place.slice(8);
  return location === place.slice(6);
}

// The table element for the peers. actions: connect(peer, button),
// disconnect(), settings(peer), keys(peer), edit(peer) or null, remove(peer).
export function peerTable(app, group, peers, actions) {
  const view = viewOf(app, group);
  const labels = rowLabels(peers);
  const entries = peers.map((peer, index) => ({
    peer,
    label: labels[index],
    order: index,
    text: `${peer.name || ''}\n${peer.location || ''}\n${peer.end_point || ''}`.toLowerCase(),
  }));
  const hasLocation = entries.some(({ peer }) => peer.location);
  let sorted = null;
  let sortedBy = null;

  const search = h('input', { type: 'search', id: 'peer-search', value: view.query, autocomplete: 'off',
    'aria-label': 'Search the peers by name, location or server', placeholder: 'Search name, location or server' });
  const place = placeSelect(entries, view);
  const sortChoice = h('select', { id: 'peer-sort', class: 'sort-select', 'aria-label': 'Sort the peers' },
    h('option', { value: '' }, 'Router’s order'),
    Object.keys(SORT_KEYS).filter((key) => key !== 'location' || hasLocation).flatMap((key) => [
      h('option', { value: `${key}:up` }, `${columnTitle(key)} A–Z`),
      h('option', { value: `${key}:down` }, `${columnTitle(key)} Z–A`)]));
  const count = h('span', { class: 'table-count', id: 'peer-count', 'aria-live': 'polite' });
  // One listener for the buttons of every row: a row is only markup.
  const byId = new Map(peers.map((peer) => [String(peer.peer_id), peer]));
  const rows = h('tbody', { id: 'peer-rows', onclick: (event) => {
    const pressed = event.target.closest('button[data-action]');
    const row = pressed && pressed.closest('tr[data-peer-id]');
    if (row) runRowAction(actions, pressed.dataset.action, byId.get(row.dataset.peerId), pressed);
  } });
  let drawn = [];
  const headCells = {};
  const sortHead = (key, title) => {
    const cell = h('th', { scope: 'col', 'aria-sort': 'none' },
      h('button', { type: 'button', class: 'sort', dataset: { sort: key, focusKey: `sort:${key}` },
        onclick: () => {
          view.descending = view.sort === key ? !view.descending : false;
          view.sort = key;
          view.page = 0;
          update();
        } }, title));
    headCells[key] = cell;
    return cell;
  };
  const previous = h('button', { type: 'button', class: 'small secondary', dataset: { focusKey: 'page:previous' },
    onclick: () => turnTo(view.page - 1) }, 'Previous');
  const next = h('button', { type: 'button', class: 'small secondary', dataset: { focusKey: 'page:next' },
    onclick: () => turnTo(view.page + 1) }, 'Next');
  const pageChoice = h('select', { id: 'peer-page', 'aria-label': 'Page of peers',
    onchange: () => turnTo(Number(pageChoice.value)) });
  const pager = h('nav', { class: 'pager', id: 'peer-pager', 'aria-label': 'Pages of peers' }, previous, pageChoice, next);
  const table = h('table', { class: 'peer-table', id: 'peer-table' },
    h('thead', {}, h('tr', {},
      sortHead('name', 'Name'),
      hasLocation ? sortHead('location', 'Location') : null,
      sortHead('end_point', 'Server'),
      sortHead('address', 'Address'),
      h('th', { scope: 'col' }, 'State'),
      h('th', { scope: 'col', class: 'actions-head' }, 'Actions'))),
    rows);
  const empty = h('p', { class: 'empty-state', id: 'peer-table-none' });

  function sortedEntries() {
    const by = view.sort ? `${view.sort}:${view.descending}` : '';
    if (sorted && sortedBy === by) return sorted;
    sortedBy = by;
    if (!view.sort) {
      sorted = entries;
    } else {
      const key = SORT_KEYS[view.sort];
      const sign = view.descending ? -1 : 1;
      sorted = entries.map((entry) => ({ entry, key: key(entry.peer) }))
        .sort((a, b) => sign * collator.compare(a.key, b.key) || a.entry.order - b.entry.order)
        .map(({ entry }) => entry);
    }
    return sorted;
  }

  function turnTo(page) {
    view.page = page;
    update();
    table.scrollIntoView({ block: 'start' });
  }

  function update() {
    const focusKey = focusKeyOf(document.activeElement);
    const query = view.query.trim().toLowerCase();
    const shown = sortedEntries().filter((entry) => (!query || entry.text.includes(query)) && matchesPlace(entry.peer, view.place));
    const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
    view.page = Math.min(Math.max(view.page, 0), pages - 1);
    const first = view.page * PAGE_SIZE;
    const page = shown.slice(first, first + PAGE_SIZE);
    // Most keystrokes of a search leave the page's rows as they are.
    if (page.length !== drawn.length || page.some((entry, index) => entry !== drawn[index])) {
      drawn = page;
      clear(rows, page.map((entry) => peerRow(entry, group, hasLocation, Boolean(actions.edit))));
      markActivePeer(rows, app.status());
    }

    for (const [key, cell] of Object.entries(headCells)) {
      cell.setAttribute('aria-sort', view.sort === key ? (view.descending ? 'descending' : 'ascending') : 'none');
    }
    sortChoice.value = view.sort ? `${view.sort}:${view.descending ? 'down' : 'up'}` : '';
    const filtered = shown.length !== entries.length;
    count.textContent = shown.length
      ? `${first + 1}–${first + page.length} of ${shown.length}${filtered ? ` (${plural(entries.length, 'peer')} in all)` : ''}`
      : '';
    table.hidden = shown.length === 0;
    empty.hidden = shown.length !== 0;
    if (!shown.length) {
      clear(empty, query ? `No peer matches “${view.query.trim()}”.` : 'No peer is in this location.', ' ',
        h('button', { type: 'button', class: 'link', onclick: () => {
          view.query = '';
          view.place = '';
          search.value = '';
          if (place) place.value = '';
          update();
          search.focus();
        } }, 'Show all peers'));
    }
    pager.hidden = pages < 2;
    previous.disabled = view.page === 0;
    next.disabled = view.page >= pages - 1;
    clear(pageChoice, Array.from({ length: pages }, (unused, index) =>
      h('option', { value: index, selected: index === view.page }, `Page ${index + 1} of ${pages}`)));
    if (focusKey && !document.activeElement.isConnected) focusByKey(focusKey, search);
  }

  search.addEventListener('input', () => {
    view.query = search.value;
    view.page = 0;
    update();
  });
  if (place) {
    place.addEventListener('change', () => {
      view.place = place.value;
      view.page = 0;
      update();
    });
  }
  sortChoice.addEventListener('change', () => {
    const [key, direction] = sortChoice.value.split(':');
    view.sort = key || '';
    view.descending = direction === 'down';
    view.page = 0;
    update();
  });

  const element = h('section', { class: 'peer-list', id: 'peer-list', 'aria-label': `Peers of ${group.group_name || 'the group'}` },
    h('div', { class: 'table-tools' }, search, place, sortChoice, count),
    table, empty, pager);
  update();
  return element;
}

function columnTitle(key) {
  return { name: 'Name', location: 'Location', end_point: 'Server', address: 'Address' }[key];
}

function runRowAction(actions, action, peer, pressed) {
  switch (action) {
  case 'connect': return actions.connect(peer, pressed);
  case 'disconnect': return actions.disconnect();
  case 'peer-settings': return actions.settings(peer);
  case 'peer-keys': return actions.keys(peer);
  case 'edit-peer': return actions.edit(peer);
  case 'remove-peer': return actions.remove(peer);
  default: return null;
  }
}

function peerRow({ peer, label }, group, hasLocation, editable) {
  const id = peer.peer_id;
  const button = (action, text, name, kind) => h('button', {
    type: 'button', class: `small ${kind}`, 'aria-label': name, dataset: { action, focusKey: `${action}:${id}` },
  }, text);
  return h('tr', { dataset: { peerId: id, groupId: group.group_id } },
    h('td', { 'data-label': 'Name' }, h('strong', { class: 'peer-name' }, peer.name || `Peer ${id}`),
      !hasLocation && peer.location ? h('div', { class: 'muted small' }, peer.location) : null),
    hasLocation ? h('td', { 'data-label': 'Location' }, peer.location || '') : null,
    h('td', { 'data-label': 'Server', class: 'mono' }, peer.end_point ? breakable(peer.end_point) : '—'),
    // One block for both addresses: on a phone's card the cell is a grid of
    // label and value.
    h('td', { 'data-label': 'Address', class: 'mono' }, h('div', {},
      h('div', {}, peer.address_v4 ? breakable(peer.address_v4) : '—'),
      peer.address_v6 ? h('div', { class: 'muted small' }, breakable(peer.address_v6)) : null)),
    h('td', { 'data-label': 'State' }, h('span', { class: 'peer-state' })),
    h('td', { class: 'actions-cell' }, h('div', { class: 'row-actions' },
      button('connect', 'Connect', `Connect ${label}`, 'primary connect'),
      button('disconnect', 'Disconnect', `Disconnect ${label}`, 'secondary disconnect'),
      button('peer-settings', 'Routes', `Routes and settings of ${label}`, 'secondary'),
      button('peer-keys', 'Keys', `Keys of ${label}`, 'secondary'),
      editable ? button('edit-peer', 'Edit', `Edit ${label}`, 'secondary') : null,
      button('remove-peer', 'Remove', `Remove ${label}`, 'danger-outline'))));
}

// Marks the row of the tunnel's configured peer with the tunnel's state.
export function markActivePeer(root, status) {
  if (!root) return;
  const state = tunnelState(status);
  for (const row of root.querySelectorAll('tr[data-peer-id]')) {
    const active = Boolean(status && status.status !== 0 &&
      Number(row.dataset.peerId) === status.peer_id && Number(row.dataset.groupId) === status.group_id);
    row.classList.toggle('active', active);
    const badge = row.querySelector('.peer-state');
    badge.textContent = active ? state.label : '';
    badge.className = `peer-state ${active ? state.kind : ''}`;
  }
}
