// providers.js - filling a provider group from the user's account: the
// AzireVPN sign-in (account name and password) and the Mullvad account
// number, with Mullvad's country picker below it. Each fill asks first
// when it would replace servers, runs as long work, and is followed by a
// reload of what it may have changed, whether it worked or not.
import * as rpc from './rpc.js';
import { h, showFailure, confirmAction, plural } from './dom.js';
import { workThenReload } from './work.js';
import { field, firstProblem } from './fields.js';
import { mullvadAccountNumber } from './checks.js';
import { renderCountryPicker } from './countries.js';

function providerOf(group) {
  const name = (group.group_name || '').toLowerCase();
  if (name === 'azirevpn' && group.auth_type === 1) return 'azirevpn';
  if (name === 'mullvad' && group.auth_type === 2) return 'mullvad';
  return '';
}

export function isServedProvider(group) {
  return providerOf(group) !== '';
}

// The provider's name as the page says it; '' for a group of the user's.
export function providerName(group) {
  return { azirevpn: 'AzireVPN', mullvad: 'Mullvad' }[providerOf(group)] || (group.group_type === 1 ? group.group_name : '');
}

export function renderProviderPanel(app, group, peers) {
  const provider = providerOf(group);
  const body = provider === 'azirevpn' ? azireForm(app, group, peers)
    : provider === 'mullvad' ? mullvadForm(app, group, peers)
      : h('p', { class: 'muted' },
        `Servers of ${group.group_name} are fetched by the router's provider service.`);
  return h('section', { class: 'panel open', id: 'provider-panel', 'aria-labelledby': 'provider-title' },
    h('h3', { id: 'provider-title' }, `${group.group_name} account`), h('div', { class: 'panel-body' }, body));
}

function signOutButton(app, group, peers) {
  if (!group.username) return null;
  return h('button', { type: 'button', class: 'secondary', dataset: { action: 'provider-sign-out' },
    onclick: async () => {
      const sure = await confirmAction('Sign out',
        `Forget the ${group.group_name} account “${group.username}” and remove the ${plural(peers.length, 'server')} of this group with their route rules?`,
        'Sign out');
      if (!sure) return;
      try {
        await rpc.call('clear_user_pass', { group_id: group.group_id }, { provider: group.group_name });
      } catch (failure) {
        showFailure(failure);
      }
      await app.refreshAll().catch(showFailure);
    } }, 'Sign out');
}

function azireForm(app, group, peers) {
  const account = h('input', { type: 'text', id: 'azire-account', autocomplete: 'username', value: group.username || '' });
  const password = h('input', { type: 'password', id: 'azire-password', autocomplete: 'current-password' });
  const signedIn = group.username || '';
  // The same account again may leave the password empty: the router's web
  // host signs in with the one it keeps (the page never sees it).
  const passwordNeeded = () => ({ required: account.value.trim() !== signedIn || !signedIn });
  const submit = h('button', { type: 'submit', class: 'primary', dataset: { action: 'azire-sign-in', focusKey: 'azire-sign-in' } },
    signedIn ? 'Sign in and fetch servers again' : 'Sign in and fetch servers');
  return h('form', { class: 'inline-form', id: 'azire-form', novalidate: true,
    onsubmit: async (event) => {
      event.preventDefault();
      if (firstProblem([account, password])) return;
      const username = account.value.trim();
      if (signedIn && username !== signedIn && peers.length) {
        const sure = await confirmAction('Sign in with another account',
          `Signing in as “${username}” replaces the ${plural(peers.length, 'server')} of the account “${signedIn}” and their route rules.`,
          'Sign in and replace');
        if (!sure) return;
      }
      const secret = password.value;
      password.value = '';
      password.resetCheck();
      await workThenReload(app, {
        title: 'Signing in to AzireVPN and asking for its locations…',
        hint: 'AzireVPN can take up to a minute to answer',
        done: 'Servers fetched from AzireVPN.',
      }, () => rpc.call('get_third_config', { group_id: group.group_id, username, password: secret },
        { provider: 'AzireVPN', group: group.group_name }));
    } },
  field('Account name', account, { required: true }),
  field('Password', password, { checkOptions: passwordNeeded,
    hint: signedIn ? 'Leave empty to use the stored password of this account.' : '' }),
  submit, signOutButton(app, group, peers));
}

function mullvadForm(app, group, peers) {
  const account = h('input', { type: 'text', id: 'mullvad-account', inputmode: 'numeric', autocomplete: 'off',
    placeholder: '1234 5678 9012 3456', value: group.username || '' });
  const submit = h('button', { type: 'submit', class: 'primary', dataset: { action: 'mullvad-sign-in', focusKey: 'mullvad-sign-in' } },
    'Fetch server list');
  const picker = h('div', { class: 'country-picker-wrap', id: 'mullvad-picker' });
  const form = h('form', { class: 'inline-form', id: 'mullvad-form', novalidate: true,
    onsubmit: async (event) => {
      event.preventDefault();
      if (firstProblem([account])) return;
      if (peers.length) {
        const sure = await confirmAction('Fetch the server list',
          `Fetching the server list removes the ${plural(peers.length, 'server')} of this group and their route rules; you then pick the countries to use again.`,
          'Fetch and remove');
        if (!sure) return;
      }
      await workThenReload(app, {
        title: 'Registering the router’s key with Mullvad and downloading its server list…',
        hint: 'Mullvad can take up to a minute to answer',
        done: 'Account registered. Pick the countries to use.',
      }, () => rpc.call('get_third_config',
        { group_id: group.group_id, username: mullvadAccountNumber(account.value.trim()) },
        { provider: 'Mullvad', group: group.group_name }));
    } },
  field('Account number', account, { required: true, check: 'mullvad_account',
    hint: 'Blanks and dashes are left out.' }),
  submit, signOutButton(app, group, peers));
  renderCountryPicker(app, group, peers, picker);
  return h('div', {}, form, picker);
}
