// providers.js - filling a provider group from the user's account: the
// AzireVPN sign-in (account name and password) and the Mullvad account
// number with its country picker.
import * as rpc from './rpc.js';
import { h, clear, field, toast, showFailure, confirmAction } from './dom.js';

// The country summaries of the last Mullvad sign-in, by group, so the
// picker survives redrawing the group view.
const mullvadCountries = new Map();

function providerOf(group) {
  const name = (group.group_name || '').toLowerCase();
  if (name === 'azirevpn' && group.auth_type === 1) return 'azirevpn';
  if (name === 'mullvad' && group.auth_type === 2) return 'mullvad';
  return '';
}

export function isServedProvider(group) {
  return providerOf(group) !== '';
}

export function renderProviderPanel(app, group) {
  const provider = providerOf(group);
  const body = provider === 'azirevpn' ? azireForm(app, group)
    : provider === 'mullvad' ? mullvadForm(app, group)
      : h('p', { class: 'muted' },
        `Servers of ${group.group_name} are fetched by the router's provider service.`);
  return h('section', { class: 'panel open', id: 'provider-panel' },
    h('h3', {}, `${group.group_name} account`), h('div', { class: 'panel-body' }, body));
}

async function busy(button, work) {
  button.disabled = true;
  const label = button.textContent;
  button.textContent = 'Working…';
  try {
    await work();
  } catch (failure) {
    showFailure(failure);
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}

function signOutButton(app, group) {
  if (!group.username) return null;
  return h('button', { type: 'button', class: 'secondary', dataset: { action: 'provider-sign-out' },
    onclick: async () => {
      const sure = await confirmAction('Sign out',
        `Forget the ${group.group_name} account and remove its servers?`, 'Sign out');
      if (!sure) return;
      await rpc.call('clear_user_pass', { group_id: group.group_id }).catch(showFailure);
      mullvadCountries.delete(group.group_id);
      await app.refreshAll().catch(showFailure);
    } }, 'Sign out');
}

function azireForm(app, group) {
  const account = h('input', { type: 'text', id: 'azire-account', autocomplete: 'username',
    value: group.username || '', required: true });
  const password = h('input', { type: 'password', id: 'azire-password', autocomplete: 'current-password',
    required: true });
  const submit = h('button', { type: 'submit', class: 'primary', dataset: { action: 'azire-sign-in' } },
    'Sign in and fetch servers');
  return h('form', { class: 'inline-form', id: 'azire-form',
    onsubmit: (event) => {
      event.preventDefault();
      if (!account.value.trim() || !password.value) return;
      busy(submit, async () => {
        await rpc.call('get_third_config',
          { group_id: group.group_id, username: account.value.trim(), password: password.value });
        toast('Servers fetched from AzireVPN.');
        await app.refreshAll();
      });
    } },
  field('Account name', account), field('Password', password), submit, signOutButton(app, group));
}

function mullvadForm(app, group) {
  const account = h('input', { type: 'text', id: 'mullvad-account', inputmode: 'numeric',
    autocomplete: 'off', placeholder: '16 digits', value: group.username || '', required: true });
  const submit = h('button', { type: 'submit', class: 'primary', dataset: { action: 'mullvad-sign-in' } },
    'Fetch server list');
  const picker = h('div', { class: 'country-picker-wrap', id: 'mullvad-picker' });
  const form = h('form', { class: 'inline-form', id: 'mullvad-form',
    onsubmit: (event) => {
      event.preventDefault();
      if (!account.value.trim()) return;
      busy(submit, async () => {
        const answer = await rpc.call('get_third_config',
          { group_id: group.group_id, username: account.value.trim() });
        mullvadCountries.set(group.group_id, answer.countries || []);
        renderPicker(app, group, picker);
        toast('Account registered. Pick the countries to use.');
      });
    } },
  field('Account number', account), submit, signOutButton(app, group));
  renderPicker(app, group, picker);
  return h('div', {}, form, picker);
}

function renderPicker(app, group, picker) {
  const countries = (mullvadCountries.get(group.group_id) || []).filter((country) => country.country_name);
  if (!countries.length) {
    clear(picker, mullvadCountries.has(group.group_id)
      ? h('p', { class: 'muted' }, 'The relay list names no countries.') : null);
    return;
  }
  const filter = h('input', { type: 'search', id: 'country-filter', placeholder: 'Filter countries',
    autocomplete: 'off' });
  const boxes = countries.map((country) => {
    const input = h('input', { type: 'checkbox', value: country.country_name });
    const item = h('label', { class: 'country', dataset: { country: country.country_name } }, input,
      h('span', { class: 'country-name' }, country.country_name),
      h('span', { class: 'muted small' }, `${country.server_count} server${country.server_count === 1 ? '' : 's'}`));
    return { input, item, name: country.country_name.toLowerCase() };
  });
  const add = h('button', { type: 'button', class: 'primary', id: 'country-add', disabled: true,
    dataset: { action: 'mullvad-add' } }, 'Use the selected countries');
  const count = () => boxes.filter((box) => box.input.checked).length;
  for (const box of boxes) {
    box.input.addEventListener('change', () => {
      add.disabled = count() === 0;
      add.textContent = count() ? `Use ${count()} selected countr${count() === 1 ? 'y' : 'ies'}` : 'Use the selected countries';
    });
  }
  filter.addEventListener('input', () => {
    const wanted = filter.value.trim().toLowerCase();
    for (const box of boxes) box.item.hidden = wanted !== '' && !box.name.includes(wanted);
  });
  add.addEventListener('click', () => busy(add, async () => {
    const picked = boxes.filter((box) => box.input.checked).map((box) => box.input.value);
    await rpc.call('get_recommend_config', { group_id: group.group_id, country_name: picked });
    toast(`Servers of ${picked.join(', ')} added.`);
    await app.refreshAll();
  }));
  clear(picker,
    h('h4', {}, 'Countries'),
    filter,
    h('div', { class: 'country-picker', id: 'country-list' }, boxes.map((box) => box.item)),
    h('div', { class: 'toolbar' }, add));
}
