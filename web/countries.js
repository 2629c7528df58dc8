// countries.js - Mullvad's country picker. The router answers the country
// summary of its cached server list (get_country_list), with the countries
// of the group's present servers marked, so the picker can be opened again
// at any time without a new fetch.
import * as rpc from './rpc.js';
import { h, clear, confirmAction, failureView, plural } from './dom.js';
import { workThenReload } from './work.js';

export async function renderCountryPicker(app, group, peers, slot) {
  let countries;
  try {
    const answer = await rpc.call('get_country_list', { group_id: group.group_id },
      { provider: 'Mullvad', group: group.group_name });
    countries = (answer.countries || []).filter((country) => country.country_name);
  } catch (failure) {
    if (!slot.isConnected) return;
    // No cached list yet (104, 107) is only worth saying once the group
    // holds servers that could be changed.
    const noList = failure instanceof rpc.MethodError && [20001104, 20001107].includes(failure.code);
    clear(slot, noList && !peers.length ? null
      : h('div', { class: 'picker-note', id: 'picker-note' }, failureView(failure)));
    return;
  }
  if (!slot.isConnected) return;
  clear(slot, countries.length ? picker(app, group, peers, countries)
    : h('p', { class: 'muted', id: 'picker-note' }, 'The server list names no countries.'));
}

function pickerNote(peers, boxes) {
  if (!peers.length) return null;
  const text = boxes.some((box) => box.input.checked)
    ? `Ticked are the countries of the ${plural(peers.length, 'server')} now in this group; using others replaces them.`
    : `Using countries replaces the ${plural(peers.length, 'server')} now in this group.`;
  return h('p', { class: 'muted small picker-note' }, text);
}

function picker(app, group, peers, countries) {
  const filter = h('input', { type: 'search', id: 'country-filter', placeholder: 'Filter countries',
    autocomplete: 'off', 'aria-label': 'Filter the countries' });
  const boxes = countries.map((country) => {
    const inUse = country.selected === true;
    const servers = country.server_count || 0;
    // A country without a usable server would only empty the group.
    const input = h('input', { type: 'checkbox', value: country.country_name, checked: inUse, disabled: servers === 0 && !inUse });
    const item = h('label', { class: inUse ? 'country in-use' : 'country', dataset: { country: country.country_name } }, input,
      h('span', { class: 'country-name' }, country.country_name),
      h('span', { class: 'muted small' }, inUse ? `${plural(servers, 'server')} · in use` : plural(servers, 'server')));
    return { input, item, name: country.country_name.toLowerCase(), servers };
  });
  const use = h('button', { type: 'button', class: 'primary', id: 'country-add', dataset: { action: 'mullvad-add' } });
  const picked = () => boxes.filter((box) => box.input.checked);
  const label = () => {
    const count = picked().length;
    use.disabled = count === 0;
    use.textContent = count ? `Use ${plural(count, 'country', 'countries')}` : 'Use the ticked countries';
  };
  for (const box of boxes) box.input.addEventListener('change', label);
  label();
  filter.addEventListener('input', () => {
    const wanted = filter.value.trim().toLowerCase();
    for (const box of boxes) box.item.hidden = wanted !== '' && !box.name.includes(wanted);
  });
  use.addEventListener('click', async () => {
    const chosen = picked();
    const names = chosen.map((box) => box.input.value);
    const servers = chosen.reduce((sum, box) => sum + box.servers, 0);
    if (peers.length) {
      const sure = await confirmAction('Replace the servers',
        `This replaces the ${plural(peers.length, 'server')} of this group, and their route rules, with the ${plural(servers, 'server')} of ${names.join(', ')}.`,
        'Replace servers');
      if (!sure) return;
    }
    await workThenReload(app, {
      title: `Writing the servers of ${names.join(', ')}…`,
      done: `The group now holds the servers of ${names.join(', ')}.`,
    }, () => rpc.call('get_recommend_config', { group_id: group.group_id, country_name: names },
      { provider: 'Mullvad', group: group.group_name }));
  });
  return h('div', {},
    h('h4', {}, 'Countries'),
    pickerNote(peers, boxes),
    filter,
    h('div', { class: 'country-picker', id: 'country-list', role: 'group', 'aria-label': 'Countries' }, boxes.map((box) => box.item)),
    h('div', { class: 'toolbar' }, use));
}
