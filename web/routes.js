// routes.js - a peer's own settings (local access, masquerading, default
// metric, MTU) and its route rules, in one dialog, each rule with what the
// router made of it. Destinations and gateways are checked for the family
// chosen before they are sent.
import * as rpc from './rpc.js';
import { h, clear, breakable, openDialog, confirmAction, toast, showFailure } from './dom.js';
import { field, firstProblem, checkbox, numberInput } from './fields.js';

const SCOPES = [['', 'Automatic'], ['link', 'link'], ['global', 'global'], ['host', 'host']];
const REREADS = 5;
const REREAD_MS = 1000;

// Whether the tunnel is up, or coming up, on the peer of ids.
function tunnelOn(status, ids) {
  return Boolean(status && status.status !== 0 && status.peer_id === ids.peer_id && status.group_id === ids.group_id);
}

// What the router made of a rule, as {kind, text}. The module answers
// "active", "refused" with the reason, or "inactive"; why a rule is
// inactive follows from the tunnel's state. waited: the list was read
// again as often as it is, so a rule not applied by now will not be.
function ruleState(rule, tunnelHere, status, waited) {
  if (rule.state === 'active') return { kind: 'active', text: 'Active' };
  if (rule.state === 'refused') return { kind: 'refused', text: rule.reason ? `Refused: ${rule.reason}` : 'Refused by the router' };
  if (rule.state !== 'inactive') return { kind: 'inactive', text: '—' };
  if (tunnelHere && waited) return { kind: 'refused', text: 'Not applied: the router recorded no outcome for it — save the rule again to retry' };
  if (tunnelHere) return { kind: 'pending', text: 'Not applied yet' };
  if (!status || status.status === 0) return { kind: 'inactive', text: 'Inactive while the tunnel is down' };
  return { kind: 'inactive', text: 'Inactive: the tunnel runs on another peer' };
}

export async function openPeerSettings(app, group, peer) {
  const ids = { group_id: group.group_id, peer_id: peer.peer_id };
  const [settings, routes] = await Promise.all([
    rpc.call('get_setting', ids),
    rpc.call('get_route_list', ids),
  ]);
  const routeSection = h('section', { class: 'sub-section', id: 'route-section', 'aria-labelledby': 'route-title' });
  // The router applies a rule a moment after it is stored: while a rule
  // waits for that, the list is read again, a few times at most, and only
  // the states are brought up to date (a form being filled in stays).
  let rereads = 0;
  const settle = (list) => {
    const status = app.status();
    const waiting = showRuleStates(routeSection, list, tunnelOn(status, ids), status, rereads >= REREADS);
    if (!waiting) return;
    rereads += 1;
    setTimeout(() => {
      if (!routeSection.isConnected) return;
      rpc.call('get_route_list', ids).then((fresh) => routeSection.isConnected && settle(fresh), () => {});
    }, REREAD_MS);
  };
  const draw = (list) => {
    rereads = 0;
    renderRoutes(routeSection, ids, list, redrawRoutes);
    settle(list);
  };
  async function redrawRoutes() {
    draw(await rpc.call('get_route_list', ids));
  }
  draw(routes);
  await openDialog({
    title: `${peer.name || `Peer ${peer.peer_id}`}: routes and settings`,
    wide: true,
    body: h('div', {}, settingsForm(ids, settings), routeSection),
    form: false,
    buttons: [{ label: 'Close', value: true, kind: 'secondary', action: 'close' }],
  });
}

// A form inside the dialog: Enter sends it, and its failure is shown in
// the dialog.
async function sending(button, work) {
  button.disabled = true;
  try {
    await work();
  } catch (failure) {
    showFailure(failure);
  } finally {
    button.disabled = false;
  }
}

function settingsForm(ids, settings) {
  const local = checkbox('Allow the remote side to reach the router and the LAN', settings.local_access === true,
    { id: 'setting-local-access' });
  const masq = checkbox('Masquerade traffic into the tunnel', settings.masq !== false, { id: 'setting-masq' });
  const metric = numberInput({ id: 'setting-metric', value: String(settings.default_metric ?? 0) });
  const mtu = numberInput({ id: 'setting-mtu', value: settings.mtu !== undefined ? String(settings.mtu) : '', placeholder: '1420' });
  const save = h('button', { type: 'submit', class: 'primary', dataset: { action: 'save-settings' } }, 'Save settings');
  return h('form', { class: 'sub-section', id: 'settings-form', novalidate: true,
    onsubmit: (event) => {
      event.preventDefault();
      if (firstProblem([metric, mtu])) return;
      sending(save, async () => {
        await rpc.call('set_setting', {
          ...ids,
          local_access: local.input.checked,
          masq: masq.input.checked,
          default_metric: Number(metric.value.trim() || 0),
          mtu: Number(mtu.value.trim() || 0),
        });
        toast('Settings saved.');
      });
    } },
  h('h3', {}, 'Settings'),
  h('div', { class: 'checks' }, local.element, masq.element),
  h('div', { class: 'form-grid' },
    field('Default metric of route rules', metric, { check: 'default_metric' }),
    field('Tunnel MTU', mtu, { check: 'mtu', hint: 'Empty for the default, 1420.' })),
  h('div', { class: 'toolbar' }, save));
}

function rulesOf(routes) {
  return [
    ...(routes.ipv4_route_rules || []).map((rule) => ({ ...rule, family: 4 })),
    ...(routes.ipv6_route_rules || []).map((rule) => ({ ...rule, family: 6 })),
  ];
}

// Writes what the router made of each rule into the rows drawn; answers
// whether a rule still waits to be applied.
function showRuleStates(section, routes, tunnelHere, status, waited) {
  let waiting = false;
  for (const rule of rulesOf(routes)) {
    const cell = section.querySelector(`tr[data-rule-id="${rule.rule_id}"] .rule-state`);
    if (!cell) continue;
    const state = ruleState(rule, tunnelHere, status, waited);
    cell.textContent = state.text;
    cell.className = `rule-state ${state.kind}`;
    waiting ||= state.kind === 'pending';
  }
  return waiting;
}

function renderRoutes(section, ids, routes, redraw) {
  const rules = rulesOf(routes);
  const formSlot = h('div', { class: 'route-form-slot' });
  const openForm = (rule) => {
    clear(formSlot, routeForm(ids, rule, redraw, () => clear(formSlot)));
    formSlot.querySelector('input, select').focus();
  };
  const remove = async (rule) => {
    const sure = await confirmAction('Remove route rule',
      `Remove the IPv${rule.family} route rule to ${rule.dest}${rule.gateway ? ` via ${rule.gateway}` : ''}?`, 'Remove rule');
    if (!sure) return;
    try {
      await rpc.call('remove_route', { ...ids, route_flag: rule.family, rule_id: rule.rule_id });
      toast('Route rule removed.');
    } catch (failure) {
      showFailure(failure);
    }
    await redraw().catch(showFailure);
    section.querySelector('[data-action="add-route"]').focus();
  };
  const table = rules.length
    ? h('div', { class: 'table-wrap' }, h('table', { class: 'route-table', id: 'route-table' },
      h('thead', {}, h('tr', {}, ['Family', 'Destination', 'Gateway', 'Metric', 'MTU', 'Scope', 'State', 'Actions'].map(
        (title) => h('th', { scope: 'col' }, title)))),
      h('tbody', {}, rules.map((rule) => h('tr', { dataset: { ruleId: rule.rule_id } },
        h('td', { 'data-label': 'Family' }, `IPv${rule.family}`),
        h('td', { 'data-label': 'Destination', class: 'mono' }, breakable(rule.dest)),
        h('td', { 'data-label': 'Gateway', class: 'mono' }, rule.gateway ? breakable(rule.gateway) : '—'),
        h('td', { 'data-label': 'Metric' }, rule.metric ?? '—'),
        h('td', { 'data-label': 'MTU' }, rule.mtu ?? '—'),
        h('td', { 'data-label': 'Scope' }, rule.scope || '—'),
        h('td', { 'data-label': 'State' }, h('span', { class: 'rule-state' })),
        h('td', { class: 'actions-cell' }, h('div', { class: 'row-actions' },
          h('button', { type: 'button', class: 'small secondary', dataset: { action: 'edit-route' },
            'aria-label': `Edit the route rule to ${rule.dest}`, onclick: () => openForm(rule) }, 'Edit'),
          h('button', { type: 'button', class: 'small danger-outline', dataset: { action: 'remove-route' },
            'aria-label': `Remove the route rule to ${rule.dest}`, onclick: () => remove(rule) }, 'Remove'))))))))
    : h('p', { class: 'muted' }, 'No route rules. All traffic follows the allowed IPs of the peer.');
  clear(section,
    h('div', { class: 'section-head' }, h('h3', { id: 'route-title' }, 'Route rules'),
      h('button', { type: 'button', class: 'small primary', dataset: { action: 'add-route' },
        onclick: () => openForm(null) }, '+ Add rule')),
    table,
    formSlot);
}

function routeForm(ids, rule, redraw, close) {
  const family = h('select', { id: 'route-family', disabled: Boolean(rule) },
    h('option', { value: '4', selected: !rule || rule.family === 4 }, 'IPv4'),
    h('option', { value: '6', selected: rule && rule.family === 6 }, 'IPv6'));
  const familyNow = () => ({ family: Number(family.value) });
  const dest = h('input', { type: 'text', id: 'route-dest', spellcheck: 'false', autocomplete: 'off',
    placeholder: '192.168.50.0/24', value: rule && rule.dest !== '/' ? rule.dest : '' });
  const gateway = h('input', { type: 'text', id: 'route-gateway', spellcheck: 'false', autocomplete: 'off',
    value: rule ? rule.gateway || '' : '' });
  const metric = numberInput({ id: 'route-metric', value: rule && rule.metric !== undefined ? String(rule.metric) : '' });
  const mtu = numberInput({ id: 'route-mtu', value: rule && rule.mtu !== undefined ? String(rule.mtu) : '' });
  const scope = h('select', { id: 'route-scope' },
    SCOPES.map(([value, label]) => h('option', { value, selected: rule ? rule.scope === value : value === '' }, label)));
  family.addEventListener('change', () => {
    dest.placeholder = family.value === '6' ? 'fd00:1::/64' : '192.168.50.0/24';
    dest.recheck();
    gateway.recheck();
  });
  const save = h('button', { type: 'submit', class: 'primary', dataset: { action: 'save-route' } },
    rule ? 'Save rule' : 'Add rule');
  return h('form', { class: 'route-form', id: 'route-form', novalidate: true,
    onsubmit: (event) => {
      event.preventDefault();
      if (firstProblem([dest, gateway, metric, mtu])) return;
      const params = { ...ids, route_flag: Number(family.value), dest: dest.value.trim() };
      if (gateway.value.trim()) params.gateway = gateway.value.trim();
      if (metric.value.trim() !== '') params.metric = Number(metric.value.trim());
      if (mtu.value.trim() !== '') params.mtu = Number(mtu.value.trim());
      if (scope.value) params.scope = scope.value;
      if (rule) params.rule_id = rule.rule_id;
      sending(save, async () => {
        await rpc.call(rule ? 'set_route' : 'add_route', params);
        toast(rule ? 'Route rule saved.' : 'Route rule added.');
        close();
        await redraw();
      });
    } },
  h('h4', {}, rule ? 'Edit route rule' : 'New route rule'),
  h('div', { class: 'form-grid' },
    field('Family', family),
    field('Destination', dest, { required: true, check: 'route_dest', checkOptions: familyNow, hint: 'Network/prefix length' }),
    field('Gateway', gateway, { check: 'route_gateway', checkOptions: familyNow }),
    field('Metric', metric, { check: 'route_metric' }),
    field('MTU', mtu, { check: 'route_mtu' }),
    field('Scope', scope)),
  h('div', { class: 'toolbar' },
    h('button', { type: 'button', class: 'secondary', onclick: close }, 'Cancel'), save));
}
