// routes.js - a peer's own settings (local access, masquerading, default
// metric, MTU) and its route rules, in one dialog.
import * as rpc from './rpc.js';
import { h, clear, openDialog, field, checkbox, toast, showFailure } from './dom.js';

const SCOPES = [['', 'Automatic'], ['link', 'link'], ['global', 'global'], ['host', 'host']];

export async function openPeerSettings(app, group, peer) {
  const ids = { group_id: group.group_id, peer_id: peer.peer_id };
  const [settings, routes] = await Promise.all([
    rpc.call('get_setting', ids),
    rpc.call('get_route_list', ids),
  ]);
  const routeSection = h('section', { class: 'sub-section', id: 'route-section' });
  const redrawRoutes = async () => {
    const fresh = await rpc.call('get_route_list', ids);
    renderRoutes(routeSection, ids, fresh, redrawRoutes);
  };
  renderRoutes(routeSection, ids, routes, redrawRoutes);
  await openDialog({
    title: `${peer.name || `Peer ${peer.peer_id}`}: routes and settings`,
    wide: true,
    body: h('div', {}, settingsForm(ids, settings), routeSection),
    buttons: [{ label: 'Close', value: true, kind: 'secondary', action: 'close' }],
  });
}

function settingsForm(ids, settings) {
  const local = checkbox('Allow the remote side to reach the router and the LAN', settings.local_access === true,
    { id: 'setting-local-access' });
  const masq = checkbox('Masquerade traffic into the tunnel', settings.masq !== false, { id: 'setting-masq' });
  const metric = h('input', { type: 'number', id: 'setting-metric', min: 0, max: 9999999,
    value: String(settings.default_metric ?? 0) });
  const mtu = h('input', { type: 'number', id: 'setting-mtu', min: 0, max: 9000,
    value: settings.mtu !== undefined ? String(settings.mtu) : '', placeholder: '1420' });
  const save = h('button', { type: 'submit', class: 'primary', dataset: { action: 'save-settings' } }, 'Save settings');
  return h('form', { class: 'sub-section', id: 'settings-form',
    onsubmit: async (event) => {
      event.preventDefault();
      if (!metric.checkValidity() || !mtu.checkValidity()) {
        (metric.checkValidity() ? mtu : metric).reportValidity();
        return;
      }
      save.disabled = true;
      try {
        await rpc.call('set_setting', {
          ...ids,
          local_access: local.input.checked,
          masq: masq.input.checked,
          default_metric: Number(metric.value || 0),
          mtu: Number(mtu.value || 0),
        });
        toast('Settings saved.');
      } catch (failure) {
        showFailure(failure);
      } finally {
        save.disabled = false;
      }
    } },
  h('h3', {}, 'Settings'),
  h('div', { class: 'checks' }, local.element, masq.element),
  h('div', { class: 'form-grid' },
    field('Default metric of route rules', metric),
    field('Tunnel MTU', mtu, { hint: 'Empty or 0 for the default, 1420.' })),
  h('div', { class: 'toolbar' }, save));
}

function renderRoutes(section, ids, routes, redraw) {
  const rules = [
    ...(routes.ipv4_route_rules || []).map((rule) => ({ ...rule, family: 4 })),
    ...(routes.ipv6_route_rules || []).map((rule) => ({ ...rule, family: 6 })),
  ];
  const formSlot = h('div', { class: 'route-form-slot' });
  const table = rules.length
    ? h('div', { class: 'table-wrap' }, h('table', { class: 'route-table', id: 'route-table' },
      h('thead', {}, h('tr', {}, ['Family', 'Destination', 'Gateway', 'Metric', 'MTU', 'Scope', ''].map(
        (title) => h('th', {}, title)))),
      h('tbody', {}, rules.map((rule) => h('tr', { dataset: { ruleId: rule.rule_id } },
        h('td', { 'data-label': 'Family' }, `IPv${rule.family}`),
        h('td', { 'data-label': 'Destination', class: 'mono' }, rule.dest),
        h('td', { 'data-label': 'Gateway', class: 'mono' }, rule.gateway || '—'),
        h('td', { 'data-label': 'Metric' }, rule.metric ?? '—'),
        h('td', { 'data-label': 'MTU' }, rule.mtu ?? '—'),
        h('td', { 'data-label': 'Scope' }, rule.scope || '—'),
        h('td', { class: 'actions-cell' }, h('div', { class: 'row-actions' },
          h('button', { type: 'button', class: 'small secondary', dataset: { action: 'edit-route' },
            onclick: () => clear(formSlot, routeForm(ids, rule, redraw, () => clear(formSlot))) }, 'Edit'),
          h('button', { type: 'button', class: 'small danger-outline', dataset: { action: 'remove-route' },
            onclick: async () => {
              try {
                await rpc.call('remove_route', { ...ids, route_flag: rule.family, rule_id: rule.rule_id });
                toast('Route rule removed.');
                await redraw();
              } catch (failure) {
                showFailure(failure);
              }
            } }, 'Remove'))))))))
    : h('p', { class: 'muted' }, 'No route rules. All traffic follows the allowed IPs of the peer.');
  clear(section,
    h('div', { class: 'section-head' }, h('h3', {}, 'Route rules'),
      h('button', { type: 'button', class: 'small primary', dataset: { action: 'add-route' },
        onclick: () => clear(formSlot, routeForm(ids, null, redraw, () => clear(formSlot))) }, '+ Add rule')),
    table,
    formSlot);
}

function routeForm(ids, rule, redraw, close) {
  const family = h('select', { id: 'route-family', disabled: Boolean(rule) },
    h('option', { value: '4', selected: !rule || rule.family === 4 }, 'IPv4'),
    h('option', { value: '6', selected: rule && rule.family === 6 }, 'IPv6'));
  const dest = h('input', { type: 'text', id: 'route-dest', required: true, spellcheck: 'false',
    placeholder: '192.168.50.0/24', value: rule && rule.dest !== '/' ? rule.dest : '',
    pattern: '[^\\s\\/]+\\/[0-9]{1,3}' });
  const gateway = h('input', { type: 'text', id: 'route-gateway', spellcheck: 'false',
    value: rule ? rule.gateway || '' : '' });
  const metric = h('input', { type: 'number', id: 'route-metric', min: 0, max: 4294967295,
    value: rule && rule.metric !== undefined ? String(rule.metric) : '' });
  const mtu = h('input', { type: 'number', id: 'route-mtu', min: 0, max: 9000,
    value: rule && rule.mtu !== undefined ? String(rule.mtu) : '' });
  const scope = h('select', { id: 'route-scope' },
    SCOPES.map(([value, label]) => h('option', { value, selected: rule ? rule.scope === value : value === '' }, label)));
  const save = h('button', { type: 'submit', class: 'primary', dataset: { action: 'save-route' } },
    rule ? 'Save rule' : 'Add rule');
  return h('form', { class: 'route-form', id: 'route-form',
    onsubmit: async (event) => {
      event.preventDefault();
      const invalid = [dest, metric, mtu].find((input) => !input.checkValidity());
      if (invalid) {
        invalid.reportValidity();
        return;
      }
      const params = { ...ids, route_flag: Number(family.value), dest: dest.value.trim() };
      if (gateway.value.trim()) params.gateway = gateway.value.trim();
      if (metric.value !== '') params.metric = Number(metric.value);
      if (mtu.value !== '') params.mtu = Number(mtu.value);
      if (scope.value) params.scope = scope.value;
      if (rule) params.rule_id = rule.rule_id;
      save.disabled = true;
      try {
        await rpc.call(rule ? 'set_route' : 'add_route', params);
        toast(rule ? 'Route rule saved.' : 'Route rule added.');
        close();
        await redraw();
      } catch (failure) {
        showFailure(failure);
      } finally {
        save.disabled = false;
      }
    } },
  h('h4', {}, rule ? 'Edit route rule' : 'New route rule'),
  h('div', { class: 'form-grid' },
    field('Family', family), field('Destination', dest, { required: true, hint: 'Address/prefix length' }),
    field('Gateway', gateway), field('Metric', metric), field('MTU', mtu), field('Scope', scope)),
  h('div', { class: 'toolbar' },
    h('button', { type: 'button', class: 'secondary', onclick: close }, 'Cancel'), save));
}
