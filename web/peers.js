// peers.js - the view of one group: its header and actions, the provider
// or import panel that fills it, and the table of its peers with add,
// edit, remove, connect and the way into a peer's routes and settings.
import * as rpc from './rpc.js';
import { h, clear, openDialog, confirmAction, field, checkbox, toast, showFailure } from './dom.js';
import { kindOf, isUserGroup, askRenameGroup, askRemoveGroup, askClearGroup } from './groups.js';
import { renderImportPanel } from './import.js';
import { renderProviderPanel, isServedProvider } from './providers.js';
import { openPeerSettings } from './routes.js';

export async function renderGroupView(app, view, group) {
  const answer = await rpc.call('get_config_list', { group_id: group.group_id });
  const peers = answer.peers || [];
  const userGroup = isUserGroup(group);

  const actions = h('div', { class: 'toolbar' });
  if (userGroup) {
    actions.append(
      h('button', { type: 'button', class: 'primary', dataset: { action: 'add-peer' },
        onclick: () => editPeer(app, group, null) }, '+ Add peer'),
      h('button', { type: 'button', class: 'secondary', dataset: { action: 'rename-group' },
        onclick: () => askRenameGroup(app, group).catch(showFailure) }, 'Rename'),
      h('button', { type: 'button', class: 'secondary', disabled: !peers.length,
        onclick: () => askClearGroup(app, group).catch(showFailure) }, 'Remove all peers'),
      h('button', { type: 'button', class: 'danger-outline', dataset: { action: 'remove-group' },
        onclick: () => askRemoveGroup(app, group).catch(showFailure) }, 'Remove group'));
  }

  clear(view,
    h('header', { class: 'card-head' },
      h('div', {},
        h('h2', { id: 'group-title' }, group.group_name || '(no name)'),
        h('p', { class: 'muted' },
          h('span', { class: `kind kind-${kindOf(group).toLowerCase()}` }, `${kindOf(group)} group`),
          ` · ${peers.length} peer${peers.length === 1 ? '' : 's'}`)),
      actions),
    group.group_type === 1 ? renderProviderPanel(app, group) : null,
    userGroup ? renderImportPanel(app, group) : null,
    peerTable(app, group, peers));
  markActivePeer(view, app.status());
}

function peerTable(app, group, peers) {
  if (!peers.length) {
    const hint = isUserGroup(group)
      ? 'No peers yet. Add one by hand or import a configuration file.'
      : group.group_type === 1 && isServedProvider(group)
        ? 'No servers yet. Sign in to your account above to fetch them.'
        : 'No peers in this group.';
    return h('p', { class: 'empty-state', id: 'peer-table-empty' }, hint);
  }
  const editable = group.group_type !== 1;
  return h('div', { class: 'table-wrap' },
    h('table', { class: 'peer-table', id: 'peer-table' },
      h('thead', {}, h('tr', {},
        h('th', {}, 'Name'), h('th', {}, 'Server'), h('th', {}, 'Address'),
        h('th', {}, 'State'), h('th', { class: 'actions-head' }, 'Actions'))),
      h('tbody', {}, peers.map((peer) => h('tr', { dataset: { peerId: peer.peer_id, groupId: group.group_id } },
        h('td', { 'data-label': 'Name' }, h('div', {},
          h('strong', { class: 'peer-name' }, peer.name || `Peer ${peer.peer_id}`),
          peer.location ? h('div', { class: 'muted small' }, peer.location) : null)),
        h('td', { 'data-label': 'Server', class: 'mono' }, peer.end_point || '—'),
        h('td', { 'data-label': 'Address', class: 'mono' }, h('div', {}, peer.address_v4 || '—',
          peer.address_v6 ? h('div', { class: 'muted small' }, peer.address_v6) : null)),
        h('td', { 'data-label': 'State' }, h('span', { class: 'peer-state' }, '')),
        h('td', { class: 'actions-cell' }, h('div', { class: 'row-actions' },
          h('button', { type: 'button', class: 'small primary connect', dataset: { action: 'connect' },
            onclick: (event) => connect(app, group, peer, event.currentTarget) }, 'Connect'),
          h('button', { type: 'button', class: 'small secondary disconnect', dataset: { action: 'disconnect' },
            onclick: () => app.statusPanel.stopTunnel() }, 'Disconnect'),
          h('button', { type: 'button', class: 'small secondary', dataset: { action: 'peer-settings' },
            onclick: () => openPeerSettings(app, group, peer).catch(showFailure) }, 'Routes & settings'),
          editable ? h('button', { type: 'button', class: 'small secondary', dataset: { action: 'edit-peer' },
            onclick: () => editPeer(app, group, peer) }, 'Edit') : null,
          h('button', { type: 'button', class: 'small danger-outline', dataset: { action: 'remove-peer' },
            onclick: () => removePeer(app, group, peer).catch(showFailure) }, 'Remove'))))))));
}

// Marks the row of the tunnel's configured peer with the tunnel's state.
export function markActivePeer(view, status) {
  for (const row of view.querySelectorAll('tr[data-peer-id]')) {
    const active = status && status.status !== 0 &&
      Number(row.dataset.peerId) === status.peer_id && Number(row.dataset.groupId) === status.group_id;
    const state = active ? (status.status === 1 ? 'Connected' : 'Connecting') : '';
    row.classList.toggle('active', Boolean(active));
    const badge = row.querySelector('.peer-state');
    badge.textContent = state;
    badge.className = `peer-state ${active ? (status.status === 1 ? 'up' : 'pending') : ''}`;
  }
}

async function connect(app, group, peer, button) {
  button.disabled = true;
  try {
    await rpc.call('start', { group_id: group.group_id, peer_id: peer.peer_id });
    toast(`Connecting to ${peer.name || 'the peer'}…`);
    await app.statusPanel.refresh();
  } catch (failure) {
    showFailure(failure);
  } finally {
    button.disabled = false;
  }
}

async function removePeer(app, group, peer) {
  const sure = await confirmAction('Remove peer', `Remove “${peer.name}” and its route rules?`, 'Remove');
  if (!sure) return;
  await rpc.call('remove_config', { group_id: group.group_id, peer_id: peer.peer_id });
  toast('Peer removed.');
  await app.refreshAll();
}

const TEXT_FIELDS = [
  ['name', 'Name', { required: true, maxlength: 64 }],
  ['end_point', 'Server end point', { required: true, placeholder: 'vpn.example.net:51820' }],
  ['public_key', 'Server public key', { required: true, class: 'mono' }],
  ['address_v4', 'IPv4 address', { required: true, placeholder: '10.0.0.2/32' }],
  ['address_v6', 'IPv6 address', { placeholder: 'fd00::2/128' }],
  ['private_key', 'Private key', { required: true, type: 'password', class: 'mono' }],
  ['allowed_ips', 'Allowed IPs', { required: true, value: '0.0.0.0/0,::/0' }],
  ['dns', 'DNS servers', { placeholder: '1.1.1.1' }],
];
const NUMBER_FIELDS = [
  ['persistent_keepalive', 'Keepalive (s)', 0, 65535, 25],
  ['listen_port', 'Listen port', 1, 65534, ''],
  ['mtu', 'MTU', 576, 9000, ''],
];

// The add and edit form; peer is null for a new one.
async function editPeer(app, group, peer) {
  const inputs = {};
  const text = TEXT_FIELDS.map(([key, label, options]) => {
    const input = h('input', {
      type: options.type || 'text', name: key, autocomplete: 'off', spellcheck: 'false',
      maxlength: options.maxlength, placeholder: options.placeholder, class: options.class,
      required: options.required,
      value: peer ? (peer[key] ?? '') : (options.value ?? ''),
    });
    inputs[key] = input;
    return field(label, input, { required: options.required });
  });
  const numbers = NUMBER_FIELDS.map(([key, label, min, max, fallback]) => {
    const input = h('input', { type: 'number', name: key, min, max, inputmode: 'numeric',
      value: peer ? (peer[key] ? String(peer[key]) : '') : String(fallback) });
    inputs[key] = input;
    return field(label, input);
  });
  const ipv6 = checkbox('Use the IPv6 address', peer ? peer.ipv6_enable === true : false);
  const psk = checkbox('Use a preshared key', peer ? peer.presharedkey_enable === true : false);
  const pskInput = h('input', { type: 'password', name: 'preshared_key', class: 'mono', autocomplete: 'off',
    value: peer ? (peer.preshared_key || '') : '' });
  const pskField = field('Preshared key', pskInput, { hint: 'Leave empty to have the router make one.' });
  pskField.hidden = !psk.input.checked;
  psk.input.addEventListener('change', () => { pskField.hidden = !psk.input.checked; });
  const reveal = checkbox('Show keys', false);
  reveal.input.addEventListener('change', () => {
    for (const input of [inputs.private_key, pskInput]) input.type = reveal.input.checked ? 'text' : 'password';
  });
  const form = h('form', { class: 'form-grid', id: 'peer-form', onsubmit: (event) => event.preventDefault() },
    text, numbers, h('div', { class: 'field span-all checks' }, ipv6.element, psk.element, reveal.element), pskField);

  const saved = await openDialog({
    title: peer ? `Edit ${peer.name}` : `Add a peer to ${group.group_name}`,
    wide: true,
    body: form,
    buttons: [
      { label: 'Cancel', value: null },
      {
        label: peer ? 'Save' : 'Add peer',
        kind: 'primary',
        action: 'save-peer',
        run: async () => {
          const missing = Object.values(inputs).find((input) => !input.checkValidity());
          if (missing) {
            missing.reportValidity();
            return false;
          }
          const params = { group_id: group.group_id };
          if (peer) params.peer_id = peer.peer_id;
          // An empty optional text clears the stored one on edit, and is
          // left out of a new peer.
          for (const [key] of TEXT_FIELDS) {
            const value = inputs[key].value.trim();
            if (value || peer) params[key] = value;
          }
          for (const [key] of NUMBER_FIELDS) {
            if (inputs[key].value !== '') params[key] = Number(inputs[key].value);
          }
          params.ipv6_enable = ipv6.input.checked;
          params.presharedkey_enable = psk.input.checked;
          if (psk.input.checked && pskInput.value.trim()) params.preshared_key = pskInput.value.trim();
          await rpc.call(peer ? 'set_config' : 'add_config', params);
          return true;
        },
      },
    ],
    onOpen: () => inputs.name.focus(),
  });
  if (saved) {
    toast(peer ? 'Peer saved.' : 'Peer added.');
    await app.refreshAll().catch(showFailure);
  }
}
