// groups.js - the sidebar of groups with their kinds and peer counts, and
// the group-level actions: create, rename, clear and remove.
import * as rpc from './rpc.js';
import { $, h, clear, openDialog, confirmAction, toast, plural } from './dom.js';
import { field, firstProblem } from './fields.js';

export const KIND = { 1: 'Provider', 2: 'User', 3: 'App' };

export function kindOf(group) {
  return KIND[group.group_type] || 'Other';
}

export function isUserGroup(group) {
  return group.group_type === 2;
}

export function renderSidebar(app) {
  const list = $('#group-list');
  const sections = [
    ['My groups', app.groups.filter((group) => group.group_type === 2)],
    ['Providers', app.groups.filter((group) => group.group_type === 1)],
    ['Other', app.groups.filter((group) => group.group_type !== 1 && group.group_type !== 2)],
  ];
  clear(list);
  for (const [title, groups] of sections) {
    if (!groups.length) continue;
    list.append(h('li', { class: 'group-section' }, title));
    for (const group of groups) {
      const selected = group.group_id === app.selectedGroupId;
      list.append(h('li', {},
        h('button', {
          type: 'button',
          class: selected ? 'group-item selected' : 'group-item',
          'aria-current': selected ? 'true' : null,
          dataset: { groupId: group.group_id, focusKey: `group:${group.group_id}` },
          onclick: () => app.selectGroup(group.group_id),
        },
        h('span', { class: 'group-name' }, group.group_name || '(no name)'),
        h('span', { class: `kind kind-${kindOf(group).toLowerCase()}` }, kindOf(group)),
        h('span', { class: 'count', title: 'Peers' }, group.peer_count))));
    }
  }
  if (!app.groups.length) list.append(h('li', { class: 'muted empty' }, 'No groups yet.'));
}

// Asks for a group's name and hands it to send(name), whose value the
// dialog resolves with. The module keeps a group's name in 64 bytes (its
// provider code reads no more), so the field takes what fits there.
function askGroupName({ title, name = '', label, action }, send) {
  const input = h('input', { type: 'text', name: 'group_name', maxlength: 64, value: name, autocomplete: 'off' });
  return openDialog({
    title,
    body: field('Group name', input, { required: true, check: 'group_name', hint: 'Up to 64 bytes.' }),
    buttons: [
      { label: 'Cancel', value: null },
      {
        label,
        kind: 'primary',
        action,
        submit: true,
        run: () => (firstProblem([input]) ? false : send(input.value.trim())),
      },
    ],
    onOpen: () => input.select(),
  });
}

export async function askNewGroup(app) {
  const made = await askGroupName({ title: 'New group', label: 'Create group', action: 'create-group' }, async (name) => {
    const before = new Set(app.groups.map((group) => group.group_id));
    await rpc.call('add_group', { group_name: name });
    await app.refreshGroups();
    const added = app.groups.find((group) => !before.has(group.group_id) && group.group_name === name);
    return added ? added.group_id : true;
  });
  if (typeof made === 'number') {
    toast('Group created.');
    await app.selectGroup(made);
  }
}

export async function askRenameGroup(app, group) {
  const renamed = await askGroupName({ title: 'Rename group', name: group.group_name, label: 'Save', action: 'rename-group' },
    async (name) => {
      await rpc.call('set_group', { group_id: group.group_id, group_name: name });
      return true;
    });
  if (renamed) await app.refreshAll();
}

export async function askRemoveGroup(app, group) {
  const sure = await confirmAction('Remove group',
    `Remove the group “${group.group_name}” with its ${plural(group.peer_count, 'peer')} and their route rules?`, 'Remove group');
  if (!sure) return;
  await rpc.call('remove_group', { group_id: group.group_id });
  app.selectedGroupId = null;
  toast('Group removed.');
  await app.refreshAll();
}

export async function askClearGroup(app, group) {
  const sure = await confirmAction('Remove all peers',
    `Remove all ${plural(group.peer_count, 'peer')} of “${group.group_name}” and their route rules?`, 'Remove all');
  if (!sure) return;
  await rpc.call('clear_config_list', { group_id: group.group_id });
  toast('Peers removed.');
  await app.refreshAll();
}
