// peers.js - the view of one group: its header and actions, the provider
// or import panel that fills it, and its peers with connect, disconnect,
// keys, routes and settings, edit and remove.
import * as rpc from './rpc.js';
import { h, clear, confirmAction, toast, showFailure, focusKeyOf, focusByKey, plural } from './dom.js';
import { kindOf, isUserGroup, askRenameGroup, askRemoveGroup, askClearGroup } from './groups.js';
import { renderImportPanel } from './import.js';
import { renderProviderPanel, isServedProvider, providerName } from './providers.js';
import { openPeerSettings } from './routes.js';
import { editPeer } from './peer_form.js';
import { showPeerKeys } from './keys.js';
import { peerTable } from './peer_table.js';

export async function renderGroupView(app, view, group) {
  // Only the answer for the group last asked for is drawn, whatever the
  // order the answers come in.
  const ticket = (app.viewTicket = (app.viewTicket || 0) + 1);
  const answer = await rpc.call('get_config_list', { group_id: group.group_id });
  if (ticket !== app.viewTicket) return;
  const peers = answer.peers || [];
  const userGroup = isUserGroup(group);
  const focusKey = focusKeyOf(document.activeElement);

  const actions = h('div', { class: 'toolbar' });
  if (userGroup) {
    actions.append(
      h('button', { type: 'button', class: 'primary', dataset: { action: 'add-peer', focusKey: 'add-peer' },
        onclick: () => editPeer(app, group, null) }, '+ Add peer'),
      h('button', { type: 'button', class: 'secondary', dataset: { action: 'rename-group', focusKey: 'rename-group' },
        onclick: () => askRenameGroup(app, group).catch(showFailure) }, 'Rename'),
      h('button', { type: 'button', class: 'secondary', disabled: !peers.length, dataset: { action: 'clear-group' },
        onclick: () => askClearGroup(app, group).catch(showFailure) }, 'Remove all peers'),
      h('button', { type: 'button', class: 'danger-outline', dataset: { action: 'remove-group' },
        onclick: () => askRemoveGroup(app, group).catch(showFailure) }, 'Remove group'));
  }

  clear(view,
    h('header', { class: 'card-head' },
      h('div', {},
        h('h2', { id: 'group-title', tabindex: '-1' }, group.group_name || '(no name)'),
        h('p', { class: 'muted' },
          h('span', { class: `kind kind-${kindOf(group).toLowerCase()}` }, `${kindOf(group)} group`),
          ` · ${plural(peers.length, 'peer')}`)),
      actions),
    group.group_type === 1 ? renderProviderPanel(app, group, peers) : null,
    userGroup ? renderImportPanel(app, group) : null,
    peers.length ? peerTable(app, group, peers, rowActions(app, group, answer)) : emptyHint(group));
  if (focusKey && !document.activeElement.isConnected) focusByKey(focusKey, view.querySelector('#group-title'));
}

function emptyHint(group) {
  const hint = isUserGroup(group)
    ? 'No peers yet. Add one by hand or import a configuration file.'
    : group.group_type === 1 && isServedProvider(group)
      ? 'No servers yet. Sign in to your account above to fetch them.'
      : 'No peers in this group.';
  return h('p', { class: 'empty-state', id: 'peer-table-empty' }, hint);
}

function rowActions(app, group, answer) {
  return {
    connect: (peer, button) => connect(app, group, peer, button),
    disconnect: () => app.statusPanel.stopTunnel(),
    settings: (peer) => openPeerSettings(app, group, peer).catch(showFailure),
    keys: (peer) => showPeerKeys(peer, peer.name || `Peer ${peer.peer_id}`,
      { provider: providerName(group), groupPublicKey: answer.public_key || '' }).catch(showFailure),
    edit: group.group_type === 1 ? null : (peer) => editPeer(app, group, peer),
    remove: (peer) => removePeer(app, group, peer).catch(showFailure),
  };
}

async function connect(app, group, peer, button) {
  button.disabled = true;
  try {
    await rpc.call('start', { group_id: group.group_id, peer_id: peer.peer_id });
    toast(`Connecting to ${peer.name || 'the peer'}…`);
  } catch (failure) {
    showFailure(failure);
  } finally {
    button.disabled = false;
    await app.statusPanel.refresh();
  }
}

async function removePeer(app, group, peer) {
  const sure = await confirmAction('Remove peer', `Remove “${peer.name}” and its route rules?`, 'Remove');
  if (!sure) return;
  try {
    await rpc.call('remove_config', { group_id: group.group_id, peer_id: peer.peer_id });
    toast('Peer removed.');
  } finally {
    await app.refreshAll();
  }
}
